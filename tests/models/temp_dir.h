// A directory of the caller's own under the system's temporary directory, removed with everything in
// it at the end (even when a test took its permissions away), with helpers to write and read its files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

// A new directory under the system's temporary directory, named prefix and a random suffix, that only
// its owner may enter: a name another process took meanwhile is passed over for the next one.
inline std::filesystem::path make_unique_directory(const std::string& prefix) {
    constexpr int kAttempts = 100;
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::filesystem::path path = parent / (prefix + std::to_string(random() % 1000000000000));
        std::error_code error;
        if (!std::filesystem::create_directory(path, error)) {
            if (error) break; // not a name taken: the folder cannot be made at all
            continue;
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        return path;
    }
    throw std::runtime_error("no temporary directory under " + parent.string());
}

class TempDir {
  public:
    TempDir() : path_(make_unique_directory("talven-")) {}
    // One owner removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    // Every name in the directory, sorted, for checking that no temporary file was left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    std::filesystem::path path_;
};

} // namespace test_support
