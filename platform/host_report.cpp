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

} // namespace

void add_host_report(const std::string& text) {
    reports().push_back(text);
}

void write_host_reports() {
    const std::string cause = take_failure_cause();
    if (!cause.empty()) add_host_report("talven-sort: " + cause);
    for (std::string line : reports()) {
        line.push_back('\n');
        // Standard error that cannot take the line has no better place to go.
        [[maybe_unused]] const bool written = write_full(
            STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), 0, true);
    }
    reports().clear();
}

} // namespace platform
