#include "platform/host_report.h"

#include "platform/host_file_calls.h"

#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::vector<std::string>& reports() {
    static std::vector<std::string> lines;
    return lines;
}

std::string& failure_cause() {
    static std::string cause;
    return cause;
}

} // namespace

std::string shown_on_error_stream(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == '\\') {
            const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                   static_cast<char>('0' + ((byte >> 3) & 7)),
                                   static_cast<char>('0' + (byte & 7))};
            shown.append(escape, sizeof escape);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

void add_host_report(const std::string& text) {
    reports().push_back(text);
}

void set_failure_cause(const std::string& text) {
    failure_cause() = text;
}

std::string take_failure_cause() {
    std::string cause;
    cause.swap(failure_cause());
    return cause;
}

void write_host_reports() {
    if (!failure_cause().empty()) add_host_report("talven-sort: " + take_failure_cause());
    for (std::string line : reports()) {
        line.push_back('\n');
        // Standard error that cannot take the line has no better place to go.
        [[maybe_unused]] const bool written = write_full(
            STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), 0, true);
    }
    reports().clear();
}

} // namespace platform
