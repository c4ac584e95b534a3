#include "platform/pending_outputs.h"

#include "platform/emergency.h"
#include "platform/host_file_calls.h"
#include "platform/host_naming.h"
#include "platform/host_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

mode_t mode_for_new_files() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Copies the finished result into the target, which so keeps its inode, its hard links and its owner,
// and syncs it; false with errno set. A new target takes the temporary's mode.
bool copy_in_place(int from, const std::string& target) {
    struct stat source;
    if (fstat(from, &source) != 0) return false;
    const int to = open_retried(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, source.st_mode & 07777);
    if (to < 0) return false;
    std::vector<std::uint8_t> block(1 << 16);
    bool copied = true;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = read_full(from, block.data(), block.size(), offset, false);
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        if (!write_full(to, block.data(), static_cast<std::size_t>(n), offset, false)) {
            copied = false;
            break;
        }
        offset += n;
    }
    copied = copied && ftruncate(to, offset) == 0 && fsync(to) == 0;
    const int error = errno;
    copied = close(to) == 0 && copied;
    if (!copied && errno == 0) errno = error;
    return copied;
}

// Whether the path still names the file open on fd.
bool names_file(const std::string& path, int fd) {
    struct stat named, open;
    return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

} // namespace

int make_temporary(const std::string& target, const struct stat* existing, std::string& path) {
    path = directory_of(target) + "/." + base_of(target) + ".talven-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    add_emergency_file(path.c_str());
    if (existing) {
        // Owner first: a change of owner clears the set-id bits that the mode then puts back.
        [[maybe_unused]] const int owner_kept = fchown(fd, existing->st_uid, existing->st_gid);
    }
    fchmod(fd, existing ? existing->st_mode & 07777 : mode_for_new_files());
    return fd;
}

void remove_temporary(const std::string& path) {
    unlink(path.c_str());
    remove_emergency_file(path.c_str());
}

void PendingOutputs::keep(const std::string& target, const std::string& temporary, int fd, bool failed) {
    drop(target);
    pending_[target] = Pending{temporary, fd, failed};
}

bool PendingOutputs::drop(const std::string& target) {
    auto pending = pending_.find(target);
    if (pending == pending_.end()) return false;
    remove_temporary(pending->second.temporary);
    close(pending->second.fd);
    pending_.erase(pending);
    return true;
}

std::optional<std::string> PendingOutputs::temporary_of(const std::string& target) const {
    auto found = pending_.find(target);
    if (found == pending_.end()) return std::nullopt;
    return found->second.temporary;
}

// The rename keeps the replace whole; where it is refused (a sticky directory, a mount point, another
// file system, a temporary removed under the job) or would split the target from its other hard links,
// the result is copied into the target instead. Where neither works the result is kept.
bool PendingOutputs::put_in_place(const std::string& target, const Pending& pending) {
    struct stat existing;
    const bool linked =
        stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_nlink > 1;
    if (!linked && rename(pending.temporary.c_str(), target.c_str()) == 0) {
        sync_directory(directory_of(target).c_str());
        return true;
    }
    const int refusal = linked ? 0 : errno;
    if (copy_in_place(pending.fd, target)) {
        unlink(pending.temporary.c_str());
        return true;
    }
    const std::string why = std::strerror(refusal != 0 ? refusal : errno);
    add_host_report("talven-sort: " + target + " was not replaced (" + why + "); " +
                    (names_file(pending.temporary, pending.fd) ? "the result is in " + pending.temporary
                                                               : std::string("the result is lost")));
    return false;
}

bool PendingOutputs::commit() {
    bool all_placed = true;
    for (auto& [target, pending] : pending_) {
        if (pending.failed)
            unlink(pending.temporary.c_str());
        else if (!put_in_place(target, pending))
            all_placed = false;
        remove_emergency_file(pending.temporary.c_str());
        close(pending.fd);
    }
    pending_.clear();
    return all_placed;
}

void PendingOutputs::abandon() {
    for (auto& [target, pending] : pending_) {
        remove_temporary(pending.temporary);
        close(pending.fd);
    }
    pending_.clear();
}

} // namespace platform
