// The host file calls every disk and device goes through: each retried after a signal unless the
// program is to end.
#include "platform/host/host_file_calls.h"

#include "platform/host/host_wait.h"
#include "platform/host/interrupted_calls.h"
#include "platform/host/quiet_write.h"
#include "platform/pc/disk.h"
#include "platform/pc/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

int open_retried(const char* path, int flags, mode_t mode, int directory) {
    // A FIFO without a partner blocks the open, and only a signal ends that wait. The open of a
    // directory cannot wait so: anything else under its name is refused before it is opened.
    WaitTick tick((flags & O_DIRECTORY) == 0);
    int fd;
    do
        fd = openat(directory, path, flags, mode);
    while (fd < 0 && errno == EINTR && tick.go_on());
    return fd;
}

int open_unwaiting(const char* path, int flags) {
    return retry_after_signal([&] { return open(path, flags | O_NONBLOCK); });
}

ssize_t read_full(int fd, std::uint8_t* data, std::size_t size, off_t offset, bool sequential) {
    // A long read of a file is made of many: the display is kept up to date between them.
    if (!sequential) refresh_while_busy();
    std::size_t done = 0;
    while (done < size) {
        if (sequential && !wait_until_ready(fd, POLLIN)) return -1;
        const ssize_t n = sequential ? read(fd, data + done, size - done)
                                     : pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        // Interrupted: made again (after the wait) unless the program is to end.
        if (n < 0 && errno == EINTR && !termination_pending()) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool write_full(int fd, const std::uint8_t* data, std::size_t size, off_t offset, bool sequential) {
    if (!sequential) refresh_while_busy();
    std::size_t done = 0;
    while (done < size) {
        if (sequential && !wait_until_ready(fd, POLLOUT)) return false;
        const ssize_t n = sequential
                              ? write_quietly(fd, data + done, size - done)
                              : pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        // Interrupted: made again (after the wait) unless the program is to end.
        if (n < 0 && errno == EINTR && !termination_pending()) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool reserve_space(int fd, off_t length) {
    return retry_after_signal([&] { return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); }) == 0;
}

void sync_directory(const char* directory) {
    const int fd = open_retried(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool disk_is_full(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::optional<std::uint8_t> critical_error_of(DiskCall call, int error) {
    // Only a termination signal leaves a call interrupted: a fault of the call, which the program's
    // end by that signal then overtakes.
    if (error == EINTR) return critical_error::kMediaError;
    switch (call) {
    case DiskCall::Read:
    case DiskCall::Sync:
        return critical_error::kMediaError;
    case DiskCall::Write:
        if (disk_is_full(error)) return std::nullopt;
        return error == EROFS ? critical_error::kWriteProtected : critical_error::kMediaError;
    case DiskCall::MakeTemporary:
        // The directory was there a moment ago: gone now, the drive is not ready.
        if (error == ENOENT || error == ENOTDIR) return critical_error::kNotReady;
        [[fallthrough]];
    case DiskCall::Open:
        if (error == EROFS) return critical_error::kWriteProtected;
        if (error == EIO) return critical_error::kMediaError;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform
