// Host naming for the disk services: the drive table, the 8+3 name to a host file name, the lookup of
// an existing entry without regard to letter case, and the following of symbolic links.
#pragma once

#include "platform/pc/disk.h"

#include <array>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform {

// Drive number (1 = A, ... 25 = Y) to its directory; a drive without one has no files.
struct DriveTable {
    std::array<std::optional<std::string>, 26> directory;
};

// A TALVEN_DRIVE_<letter> that is set and not empty: the letter (A to Y) and its directory.
struct DriveSetting {
    char letter;
    std::string directory;
};
// Each letter's first setting, in the environment's order.
std::vector<DriveSetting> drive_settings_from_environment();
// C: = the working directory, then every drive setting.
DriveTable drives_from_environment();

// The host name of an 8+3 name: each part with its trailing blanks removed, joined by a dot when the
// extension is not blank. None for a blank name or a byte that no file name may hold (below 0x20,
// / \ " * + , . : ; < = > ? [ ] |), so no name can reach outside its drive's directory.
std::optional<std::string> host_file_name(const FileControlBlock& fcb);

// The entry of the directory that equals the name without regard to letter case, the first in byte
// order; none when there is no such entry. For a name the caller has looked for as it is and not
// found: the exact name is not looked at again.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name);

// Follows symbolic links to the file that would be read or replaced, and makes its directory
// absolute. None for a loop of links or a link that leads to no file name. known: what lstat gave
// for path, when the caller has it already.
std::optional<std::string> resolve_links(std::string path, const struct stat* known = nullptr);

std::string directory_of(const std::string& path); // "." for a bare name
std::string base_of(const std::string& path);
bool is_directory(const std::string& path);

} // namespace platform
