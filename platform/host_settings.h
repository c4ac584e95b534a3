// The check of the host's settings at start-up: a value that a TALVEN_ setting does not know is
// refused before anything touches the terminal, with a line that names the setting and what it takes.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The exit status of a program that refused its settings (as it refuses an argument).
inline constexpr int kRefusedSettingStatus = 2;

// The line for standard error about the first setting refused, without its line feed; none when
// every setting is one the program knows. TALVEN_TEXT takes unix (any letter case) or nothing;
// TALVEN_PACE a whole number from 1 to 1000, or nothing; a TALVEN_DRIVE_<letter> takes the name of a
// directory that is there, or nothing.
std::optional<std::string> refused_setting();

} // namespace platform
