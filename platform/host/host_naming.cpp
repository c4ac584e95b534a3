#include "platform/host/host_naming.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr int kMaxLinkHops = 40;

bool valid_name_byte(std::uint8_t c) {
    return c >= 0x20 && std::strchr("/\\\"*+,.:;<=>?[]|", c) == nullptr;
}

template <std::size_t N> std::string trimmed(const std::array<std::uint8_t, N>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    text.erase(text.find_last_not_of(static_cast<char>(kBlank)) + 1);
    return text;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

} // namespace

// One pass over the environment rather than a look-up a letter; the first setting of a name is the
// one that counts, as a look-up finds it.
std::vector<DriveSetting> drive_settings_from_environment() {
    std::vector<DriveSetting> settings;
    constexpr std::string_view kPrefix = "TALVEN_DRIVE_";
    std::array<bool, 26> seen{};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view setting = *entry;
        if (setting.size() < kPrefix.size() + 2 || !setting.starts_with(kPrefix) ||
            setting[kPrefix.size() + 1] != '=')
            continue;
        const char letter = setting[kPrefix.size()];
        if (letter < 'A' || letter > 'Y') continue;
        const std::size_t drive = static_cast<unsigned char>(letter) - std::size_t{'A'} + 1;
        if (seen[drive]) continue;
        seen[drive] = true;
        const std::string_view value = setting.substr(kPrefix.size() + 2);
        if (!value.empty()) settings.push_back({letter, std::string(value)});
    }
    return settings;
}

DriveTable drives_from_environment() {
    DriveTable drives;
    drives.directory[3] = ".";
    for (DriveSetting& setting : drive_settings_from_environment())
        drives.directory[static_cast<unsigned char>(setting.letter) - std::size_t{'A'} + 1] =
            std::move(setting.directory);
    return drives;
}

std::optional<std::string> host_file_name(const FileControlBlock& fcb) {
    for (std::uint8_t c : fcb.name)
        if (!valid_name_byte(c)) return std::nullopt;
    for (std::uint8_t c : fcb.extension)
        if (!valid_name_byte(c)) return std::nullopt;
    const std::string name = trimmed(fcb.name);
    if (name.empty()) return std::nullopt;
    const std::string extension = trimmed(fcb.extension);
    return extension.empty() ? name : name + "." + extension;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> find_entry(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (same_ignoring_case(candidate, name) && (!found || candidate < *found)) found = candidate;
    }
    closedir(dir);
    return found;
}

std::optional<std::string> resolve_links(std::string path, const struct stat* known) {
    for (int hop = 0;; ++hop) {
        struct stat st;
        if (hop == 0 && known != nullptr) {
            st = *known;
        } else if (lstat(path.c_str(), &st) != 0) {
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hop == kMaxLinkHops) return std::nullopt;
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(path.c_str(), link.data(), link.size() - 1);
        if (length <= 0) return std::nullopt;
        const std::string to(link.data(), static_cast<std::size_t>(length));
        path = to[0] == '/' ? to : directory_of(path) + "/" + to;
    }
    const std::string base = base_of(path);
    if (base.empty() || base == "." || base == "..") return std::nullopt;
    char* directory = realpath(directory_of(path).c_str(), nullptr);
    if (!directory) return std::nullopt;
    std::string resolved = std::string(directory) + (std::strcmp(directory, "/") == 0 ? "" : "/") + base;
    std::free(directory);
    return resolved;
}

} // namespace platform
