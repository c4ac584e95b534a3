#include "platform/pending_outputs.h"

#include "platform/emergency.h"
#include "platform/host_file_calls.h"
#include "platform/host_naming.h"
#include "platform/host_report.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

mode_t mode_for_new_files() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A name in the temporary's directory: through its descriptor where there is one, so that a directory
// moved under the job is still the one meant.
struct InDirectory {
    int at;
    std::string name;
};

InDirectory in_directory(const Temporary& temporary, const std::string& path) {
    if (temporary.directory < 0) return {AT_FDCWD, path};
    return {temporary.directory, base_of(path)};
}

// Copies the finished result into the target, which so keeps its inode, its hard links and its owner,
// and syncs it; false with errno set. A new target takes the temporary's mode.
bool copy_in_place(int from, const InDirectory& target) {
    struct stat source;
    if (fstat(from, &source) != 0) return false;
    const int to =
        open_retried(target.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, source.st_mode & 07777, target.at);
    if (to < 0) return false;
    std::vector<std::uint8_t> block(1 << 16);
    off_t offset = 0;
    ssize_t n;
    while ((n = read_full(from, block.data(), block.size(), offset, false)) > 0 &&
           write_full(to, block.data(), static_cast<std::size_t>(n), offset, false))
        offset += n;
    bool copied = n == 0 && ftruncate(to, offset) == 0 && fsync(to) == 0;
    const int error = errno;
    if (close(to) != 0 && copied) return false;
    errno = error;
    return copied;
}

// Whether the name still names the file open on fd.
bool names_file(const InDirectory& name, int fd) {
    struct stat named, open;
    return fstatat(name.at, name.name.c_str(), &named, 0) == 0 && fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Names already taken are tried again with other letters this often before the make fails.
constexpr int kNameAttempts = 100;

// Letters and digits drawn from the host's random source (or, without one, from the clock and the
// process), so that two runs writing beside each other seldom pick the same name.
std::string random_letters(std::size_t count) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, 16> bytes{};
    if (getrandom(bytes.data(), count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t seed =
            static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
        for (std::size_t i = 0; i < count; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            bytes[i] = static_cast<std::uint8_t>(seed >> 56);
        }
    }
    std::string letters;
    for (std::size_t i = 0; i < count; ++i)
        letters += kLetters[bytes[i] % (sizeof kLetters - 1)];
    return letters;
}

void close_descriptors(const Temporary& temporary) {
    close(temporary.fd);
    if (temporary.directory >= 0) close(temporary.directory);
}

// The rename keeps the replace whole; where it is refused (a sticky directory, a mount point, another
// file system, a temporary removed under the job) or would split the target from its other hard
// links, the result is copied into the target instead. Where neither works the result is kept.
bool put_in_place(const std::string& target, const Temporary& temporary) {
    const InDirectory from = in_directory(temporary, temporary.path);
    const InDirectory to = in_directory(temporary, target);
    struct stat existing;
    const bool linked = fstatat(to.at, to.name.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode) &&
                        existing.st_nlink > 1;
    if (!linked && renameat(from.at, from.name.c_str(), to.at, to.name.c_str()) == 0) {
        if (temporary.directory >= 0)
            fsync(temporary.directory);
        else
            sync_directory(directory_of(target).c_str());
        return true;
    }
    const int refusal = linked ? 0 : errno;
    if (copy_in_place(temporary.fd, to)) {
        unlinkat(from.at, from.name.c_str(), 0);
        return true;
    }
    const std::string why = std::strerror(refusal != 0 ? refusal : errno);
    add_host_report("talven-sort: " + target + " was not replaced (" + why + "); " +
                    (names_file(from, temporary.fd) ? "the result is in " + temporary.path
                                                    : std::string("the result is lost")));
    return false;
}

} // namespace

// The directory is opened before the temporary is made in it, through the descriptor: a directory
// moved under the job, even between the two, still receives the result. One that cannot be opened is
// held by its path alone, as before.
std::optional<Temporary> make_temporary(const std::string& target, const struct stat* existing) {
    Temporary temporary;
    const std::string directory = directory_of(target);
    temporary.directory = open_retried(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string start = ".";
    start += base_of(target);
    start += ".talven-";
    if (temporary.directory < 0) {
        temporary.path = directory + "/" + start + "XXXXXX";
        temporary.fd = mkostemp(temporary.path.data(), O_CLOEXEC);
    } else {
        std::string name;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            name = start + random_letters(6);
            temporary.fd =
                openat(temporary.directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (temporary.fd >= 0 || errno != EEXIST) break;
        }
        temporary.path = directory + "/" + name;
    }
    if (temporary.fd < 0) {
        const int error = errno;
        if (temporary.directory >= 0) close(temporary.directory);
        errno = error;
        return std::nullopt;
    }
    add_emergency_file(temporary.path.c_str(), temporary.directory);
    if (existing) {
        // Owner first: a change of owner clears the set-id bits that the mode then puts back.
        [[maybe_unused]] const int owner_kept = fchown(temporary.fd, existing->st_uid, existing->st_gid);
    }
    fchmod(temporary.fd, existing ? existing->st_mode & 07777 : mode_for_new_files());
    return temporary;
}

void remove_temporary(const Temporary& temporary) {
    const InDirectory name = in_directory(temporary, temporary.path);
    unlinkat(name.at, name.name.c_str(), 0);
    remove_emergency_file(temporary.path.c_str());
    close_descriptors(temporary);
}

void PendingOutputs::keep(const std::string& target, const Temporary& temporary, bool failed) {
    drop(target);
    pending_[target] = Pending{temporary, failed};
}

bool PendingOutputs::drop(const std::string& target) {
    auto pending = pending_.find(target);
    if (pending == pending_.end()) return false;
    remove_temporary(pending->second.temporary);
    pending_.erase(pending);
    return true;
}

std::optional<std::string> PendingOutputs::temporary_of(const std::string& target) const {
    auto found = pending_.find(target);
    if (found == pending_.end()) return std::nullopt;
    return found->second.temporary.path;
}

bool PendingOutputs::commit() {
    bool all_placed = true;
    for (auto& [target, pending] : pending_) {
        if (pending.failed) {
            remove_temporary(pending.temporary);
            continue;
        }
        if (!put_in_place(target, pending.temporary)) all_placed = false;
        remove_emergency_file(pending.temporary.path.c_str());
        close_descriptors(pending.temporary);
    }
    pending_.clear();
    return all_placed;
}

void PendingOutputs::abandon() {
    for (auto& [target, pending] : pending_)
        remove_temporary(pending.temporary);
    pending_.clear();
}

} // namespace platform
