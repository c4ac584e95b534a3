#include "platform/host/pending_outputs.h"

#include "platform/host/emergency.h"
#include "platform/host/host_file_calls.h"
#include "platform/host/host_naming.h"
#include "platform/host/host_report.h"

#include <algorithm>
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

bool unnamed_allowed = true;
std::function<void(const std::string&)> before_rename;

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

// A fresh name for a temporary of the target: its directory, a dot, the target's name, ".talven-" and
// six letters.
std::string temporary_name(const std::string& target) {
    return directory_of(target) + "/." + base_of(target) + ".talven-" + random_letters(6);
}

// A named temporary: a fresh name taken exclusively; -1 with errno set.
int make_named(Temporary& temporary, const std::string& target) {
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary.path = temporary_name(target);
        const InDirectory name = in_directory(temporary, temporary.path);
        fd = openat(name.at, name.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

Naming naming = kNaming;
std::uint64_t named_by_descriptor = 0;
// A kernel that refused a link by descriptor (one that asks a privilege for it) refuses it again: the
// short road then leaves it last.
bool descriptor_refused = false;

bool link_through_proc(int fd, const InDirectory& name) {
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, entry.c_str(), name.at, name.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool link_by_descriptor(int fd, const InDirectory& name) {
    return linkat(fd, "", name.at, name.name.c_str(), AT_EMPTY_PATH) == 0;
}

// Links the file open on fd under the name: through its entry in /proc, or, where that is refused,
// by the descriptor itself (which needs a privilege on some kernels); the short road tries the
// descriptor first until it is refused. A name taken is EEXIST at once; otherwise errno is that of the
// link through /proc. False with errno set.
bool link_descriptor(int fd, const InDirectory& name) {
    const bool descriptor_first = naming == Naming::ByDescriptor && !descriptor_refused;
    const auto first = descriptor_first ? link_by_descriptor : link_through_proc;
    const auto second = descriptor_first ? link_through_proc : link_by_descriptor;
    if (first(fd, name)) {
        if (descriptor_first) ++named_by_descriptor;
        return true;
    }
    const int error = errno;
    if (error == EEXIST) return false;
    if (descriptor_first) descriptor_refused = true;
    if (second(fd, name)) return true;
    if (errno != EEXIST && !descriptor_first) errno = error;
    return false;
}

// Gives the temporary's file a fresh name beside the target (listed for removal at a fatal signal in
// place of a name it had); false with errno set. An unnamed file can be named once; a named one again
// as long as a name still leads to it.
bool give_name(Temporary& temporary, const std::string& target) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = temporary_name(target);
        // A fault taken between the link and the listing would leave the name behind.
        const SignalsHeld held;
        if (!link_descriptor(temporary.fd, in_directory(temporary, path))) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (!temporary.path.empty()) remove_emergency_file(temporary.path.c_str());
        temporary.path = path;
        add_emergency_file(temporary.path.c_str(), temporary.directory);
        return true;
    }
    return false;
}

// Where a temporary's name leads: to the result, to nothing (removed under the job), or to another
// file, which someone with the right to write the directory put there.
enum class NameLeads { ToTheResult, Nowhere, Elsewhere };

NameLeads where_name_leads(const Temporary& temporary) {
    if (temporary.path.empty()) return NameLeads::Nowhere;
    const InDirectory name = in_directory(temporary, temporary.path);
    struct stat named, open;
    if (fstatat(name.at, name.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? NameLeads::Nowhere : NameLeads::Elsewhere;
    if (fstat(temporary.fd, &open) != 0 || named.st_dev != open.st_dev || named.st_ino != open.st_ino)
        return NameLeads::Elsewhere;
    return NameLeads::ToTheResult;
}

// What a copy in place came to. The target stays untouched unless the room for the whole result
// was had; only a disk that fails after that leaves it damaged.
enum class Copy { Done, Untouched, Damaged };

// Copies the bytes [begin, end) of one file into the same place of another; false with errno set.
bool copy_bytes(int from, int to, off_t begin, off_t end) {
    std::vector<std::uint8_t> block(1 << 16);
    for (off_t offset = begin; offset < end;) {
        const std::size_t size = static_cast<std::size_t>(std::min<off_t>(end - offset, 1 << 16));
        const ssize_t n = read_full(from, block.data(), size, offset, false);
        if (n < 0) return false;
        if (n != static_cast<ssize_t>(size)) {
            errno = EIO; // the result is shorter than it was when its length was taken
            return false;
        }
        if (!write_full(to, block.data(), size, offset, false)) return false;
        offset += n;
    }
    return true;
}

// Writes zeros into the holes among the file's first `end` bytes, which read as zeros already: the
// bytes stay as they are, and overwriting them later needs no room. False with errno set.
bool fill_holes(int fd, off_t end) {
    static constexpr std::array<std::uint8_t, 1 << 12> kZeros{};
    for (off_t at = 0; at < end;) {
        const off_t hole = lseek(fd, at, SEEK_HOLE);
        if (hole < 0 || hole >= end) return true; // no holes, or none that the file system tells of
        off_t data = lseek(fd, hole, SEEK_DATA);
        if (data < 0 || data > end) data = end;
        for (at = hole; at < data; at += static_cast<off_t>(kZeros.size())) {
            const std::size_t size = static_cast<std::size_t>(std::min<off_t>(data - at, kZeros.size()));
            if (!write_full(fd, kZeros.data(), size, at, false)) return false;
        }
        at = data;
    }
    return true;
}

// Makes sure the target has room for the result's `length` bytes before any of its bytes change: the
// file system sets the blocks aside, or, where it cannot, the target's holes are filled with the zeros
// they read as and the part of the result beyond the target's end is written first. False with errno
// set, the target's bytes and length as they were.
bool make_room(int from, int to, off_t length, const struct stat& old) {
    if (length == 0 || reserve_space(to, length)) return true;
    const int error = errno;
    if (error != EOPNOTSUPP && error != ENOSYS) {
        // Blocks set aside before the disk ran out lie beyond the end, where a cut to the length that
        // the file has gives them back.
        struct stat now;
        if (fstat(to, &now) == 0 && now.st_blocks > old.st_blocks) {
            [[maybe_unused]] const int cut = ftruncate(to, old.st_size);
        }
        errno = error;
        return false;
    }
    if (!fill_holes(to, std::min(length, old.st_size))) return false;
    if (length <= old.st_size || copy_bytes(from, to, old.st_size, length)) return true;
    const int refusal = errno;
    [[maybe_unused]] const int cut = ftruncate(to, old.st_size);
    errno = refusal;
    return false;
}

// Copies the finished result into the target, which so keeps its inode, its hard links and its owner,
// and syncs it; errno set unless done. The room is had first; a longer target is cut only once the
// whole result is in it and on the disk. A new target takes the temporary's mode.
Copy copy_in_place(int from, const InDirectory& target, bool exists) {
    struct stat source;
    if (fstat(from, &source) != 0) return Copy::Untouched;
    const int to = open_retried(target.name.c_str(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT),
                                source.st_mode & 07777, target.at);
    if (to < 0) return Copy::Untouched;
    const off_t length = source.st_size;
    struct stat old;
    Copy copy = Copy::Untouched;
    if (fstat(to, &old) == 0 && make_room(from, to, length, old)) {
        const bool written = copy_bytes(from, to, 0, length) && fsync(to) == 0 &&
                             (old.st_size <= length || (ftruncate(to, length) == 0 && fsync(to) == 0));
        copy = written ? Copy::Done : Copy::Damaged;
    }
    const int error = errno;
    if (close(to) != 0 && copy == Copy::Done) return Copy::Damaged;
    errno = error;
    return copy;
}

void close_descriptors(const Temporary& temporary) {
    close(temporary.fd);
    if (temporary.directory >= 0) close(temporary.directory);
}

// Keeps the result under a name beside the target: the one it has, a fresh one for its file, or, where
// its file can have no name again (its name was taken from it under the job), a fresh copy's. The
// temporary then stands for what is kept; false when nothing could be.
bool keep_result(Temporary& temporary, const std::string& target) {
    if (where_name_leads(temporary) == NameLeads::ToTheResult || give_name(temporary, target)) return true;
    struct stat result;
    if (fstat(temporary.fd, &result) != 0) return false;
    Temporary copy{"", -1, temporary.directory};
    {
        // Listed as it is made: a fault during the copy removes it with the temporary.
        const SignalsHeld held;
        copy.fd = make_named(copy, target);
        if (copy.fd >= 0) add_emergency_file(copy.path.c_str(), copy.directory);
    }
    if (copy.fd < 0) return false;
    const InDirectory name = in_directory(copy, copy.path);
    if (fchmod(copy.fd, result.st_mode & 07777) != 0 ||
        !copy_bytes(temporary.fd, copy.fd, 0, result.st_size) || fsync(copy.fd) != 0) {
        unlinkat(name.at, name.name.c_str(), 0);
        remove_emergency_file(copy.path.c_str());
        close(copy.fd);
        return false;
    }
    close(temporary.fd);
    temporary.fd = copy.fd;
    if (!temporary.path.empty()) remove_emergency_file(temporary.path.c_str());
    temporary.path = copy.path;
    return true;
}

// One line on standard error: the target was not replaced (or was left damaged), why, and where the
// result is, under the name the temporary has or a fresh one.
void report_unplaced(const std::string& target, Temporary& temporary, const std::string& what,
                     const std::string& why) {
    const bool kept = keep_result(temporary, target);
    add_host_report("talven-sort: " + target + " " + what + " (" + why + "); " +
                    (kept ? "the result is in " + temporary.path : std::string("the result is lost")));
}

// The rename keeps the replace whole; where it is refused (a sticky directory, a mount point, another
// file system, a temporary removed under the job) or would split the target from its other hard
// links, the result is copied into the target instead. Where neither works the result is kept. The
// name the rename moves must still lead to the result: one that leads to another file (a symbolic
// link put there) replaces nothing.
bool put_in_place(const std::string& target, Temporary& temporary) {
    const InDirectory to = in_directory(temporary, target);
    struct stat existing;
    const bool exists = fstatat(to.at, to.name.c_str(), &existing, 0) == 0;
    const bool linked = exists && S_ISREG(existing.st_mode) && existing.st_nlink > 1;
    if (!linked && (!temporary.path.empty() || give_name(temporary, target))) {
        if (before_rename) before_rename(temporary.path);
        const NameLeads leads = where_name_leads(temporary);
        if (leads == NameLeads::Elsewhere) {
            report_unplaced(target, temporary, "was not replaced",
                            temporary.path + " was changed under the job");
            return false;
        }
        const InDirectory from = in_directory(temporary, temporary.path);
        if (leads == NameLeads::ToTheResult &&
            renameat(from.at, from.name.c_str(), to.at, to.name.c_str()) == 0) {
            if (temporary.directory >= 0)
                fsync(temporary.directory);
            else
                sync_directory(directory_of(target).c_str());
            return true;
        }
    }
    const Copy copy = copy_in_place(temporary.fd, to, exists);
    const std::string why = std::strerror(errno);
    if (copy == Copy::Done) {
        if (where_name_leads(temporary) == NameLeads::ToTheResult) {
            const InDirectory from = in_directory(temporary, temporary.path);
            unlinkat(from.at, from.name.c_str(), 0);
        }
        return true;
    }
    report_unplaced(target, temporary, copy == Copy::Untouched ? "was not replaced" : "was left damaged",
                    why);
    return false;
}

// An unnamed file in the target's directory; -1 with errno set, EOPNOTSUPP (or, from kernels that do
// not know of such files, EISDIR or EINVAL) where there are none.
int make_unnamed(const Temporary& temporary, const std::string& target) {
    if (!unnamed_allowed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const bool held = temporary.directory >= 0;
    return open_retried(held ? "." : directory_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600,
                        held ? temporary.directory : AT_FDCWD);
}

} // namespace

// The directory is opened before the temporary is made in it, through the descriptor: a directory
// moved under the job, even between the two, still receives the result. One that cannot be opened is
// held by its path alone, as before. A file system without unnamed files gets a named temporary.
std::optional<Temporary> make_temporary(const std::string& target, const struct stat* existing) {
    Temporary temporary;
    temporary.directory = open_retried(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    temporary.fd = make_unnamed(temporary, target);
    if (temporary.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const SignalsHeld held;
        temporary.fd = make_named(temporary, target);
        if (temporary.fd >= 0) add_emergency_file(temporary.path.c_str(), temporary.directory);
    }
    if (temporary.fd < 0) {
        const int error = errno;
        if (temporary.directory >= 0) close(temporary.directory);
        errno = error;
        return std::nullopt;
    }
    if (existing) {
        // Owner first: a change of owner clears the set-id bits that the mode then puts back.
        [[maybe_unused]] const int owner_kept = fchown(temporary.fd, existing->st_uid, existing->st_gid);
    }
    fchmod(temporary.fd, existing ? existing->st_mode & 07777 : mode_for_new_files());
    return temporary;
}

void remove_temporary(const Temporary& temporary) {
    if (!temporary.path.empty()) {
        const InDirectory name = in_directory(temporary, temporary.path);
        unlinkat(name.at, name.name.c_str(), 0);
        remove_emergency_file(temporary.path.c_str());
    }
    close_descriptors(temporary);
}

void name_temporaries(Naming way) {
    naming = way;
}

std::uint64_t temporaries_named_by_descriptor() {
    return named_by_descriptor;
}

void use_unnamed_temporaries(bool use) {
    unnamed_allowed = use;
}

void call_before_rename(std::function<void(const std::string& path)> call) {
    before_rename = std::move(call);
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

const Temporary* PendingOutputs::temporary_of(const std::string& target) const {
    auto found = pending_.find(target);
    return found == pending_.end() ? nullptr : &found->second.temporary;
}

bool PendingOutputs::commit() {
    bool all_placed = true;
    for (auto& [target, pending] : pending_) {
        if (pending.failed) {
            remove_temporary(pending.temporary);
            continue;
        }
        if (!put_in_place(target, pending.temporary)) all_placed = false;
        if (!pending.temporary.path.empty()) remove_emergency_file(pending.temporary.path.c_str());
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
