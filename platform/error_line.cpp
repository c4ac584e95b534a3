// The error line: octal escapes for what standard error must not carry, and the cause kept once.
#include "platform/error_line.h"

namespace platform {
namespace {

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

void set_failure_cause(const std::string& text) {
    failure_cause() = text;
}

std::string take_failure_cause() {
    std::string cause;
    cause.swap(failure_cause());
    return cause;
}

} // namespace platform
