#include "platform/host_file_calls.h"

#include "platform/disk.h"
#include "platform/quiet_write.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int open_retried(const char* path, int flags, mode_t mode) {
    int fd;
    do
        fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t read_full(int fd, std::uint8_t* data, std::size_t size, off_t offset, bool sequential) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = sequential ? read(fd, data + done, size - done)
                                     : pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool write_full(int fd, const std::uint8_t* data, std::size_t size, off_t offset, bool sequential) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = sequential
                              ? write_quietly(fd, data + done, size - done)
                              : pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    switch (call) {
    case DiskCall::Read:
    case DiskCall::Sync:
        return critical_error::MediaError;
    case DiskCall::Write:
        if (disk_is_full(error)) return std::nullopt;
        return error == EROFS ? critical_error::WriteProtected : critical_error::MediaError;
    case DiskCall::MakeTemporary:
        // The directory was there a moment ago: gone now, the drive is not ready.
        if (error == ENOENT || error == ENOTDIR) return critical_error::NotReady;
        [[fallthrough]];
    case DiskCall::Open:
        if (error == EROFS) return critical_error::WriteProtected;
        if (error == EIO) return critical_error::MediaError;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform
