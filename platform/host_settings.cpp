#include "platform/host_settings.h"

#include "platform/host_naming.h"
#include "platform/unix_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace platform {
namespace {

// A value as the error stream shows it: control characters, the backslash and bytes above 0x7e as
// octal escapes, so that no value can move the cursor or change the terminal's settings.
std::string shown(std::string_view value) {
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == '\\') {
            const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                   static_cast<char>('0' + ((byte >> 3) & 7)),
                                   static_cast<char>('0' + (byte & 7))};
            text.append(escape, sizeof escape);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

std::string refusal(const std::string& name, std::string_view value, const std::string& why,
                    const char* takes) {
    return "talven-sort: " + name + "=" + shown(value) + " is refused (" + why + "); it takes " + takes;
}

std::optional<std::string> refused_text_setting() {
    const char* value = std::getenv("TALVEN_TEXT");
    if (host_text_named(value)) return std::nullopt;
    return refusal("TALVEN_TEXT", value, "no such mode", "unix, or nothing for the exact bytes");
}

std::optional<std::string> refused_drive_setting() {
    for (const DriveSetting& setting : drive_settings_from_environment()) {
        struct stat st;
        std::string why;
        if (stat(setting.directory.c_str(), &st) != 0)
            why = std::strerror(errno);
        else if (!S_ISDIR(st.st_mode))
            why = "not a directory";
        else
            continue;
        return refusal(std::string("TALVEN_DRIVE_") + setting.letter, setting.directory, why,
                       "a directory, or nothing for a drive without files");
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> refused_setting() {
    if (std::optional<std::string> text = refused_text_setting()) return text;
    return refused_drive_setting();
}

} // namespace platform
