#include "platform/host_settings.h"

#include "platform/host_naming.h"
#include "platform/host_report.h"
#include "platform/host_timer.h"
#include "platform/unix_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace platform {
namespace {

std::string refusal(const std::string& name, std::string_view value, const std::string& why,
                    const char* takes) {
    return "talven-sort: " + name + "=" + shown_on_error_stream(value) + " is refused (" + why +
           "); it takes " + takes;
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

std::optional<std::string> refused_pace_setting() {
    const char* value = std::getenv("TALVEN_PACE");
    if (marquee_pace_from_environment()) return std::nullopt;
    const bool digits = std::strspn(value, "0123456789") == std::strlen(value);
    return refusal("TALVEN_PACE", value, digits ? "out of range" : "not a whole number",
                   "the marquee's steps per second, from 1 to 1000, or nothing for no pace");
}

} // namespace

std::optional<std::string> refused_setting() {
    if (std::optional<std::string> text = refused_text_setting()) return text;
    if (std::optional<std::string> pace = refused_pace_setting()) return pace;
    return refused_drive_setting();
}

} // namespace platform
