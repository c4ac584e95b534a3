// The host's file calls as the disk services make them: an open retried after an interruption, whole
// reads and writes, and the one mapping of a failed call's errno to a critical-error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/types.h>

namespace platform {

// openat(2) (a path relative to the directory, the working one by default), tried again when a signal
// interrupts it, except a termination signal (errno EINTR); the descriptor, or -1 with errno set.
int open_retried(const char* path, int flags, mode_t mode = 0, int directory = AT_FDCWD);
// An open that never waits, for a name last seen as a regular file, which ignores O_NONBLOCK: no
// timer tick runs around it. The caller checks what it opened, since something else may have taken
// the name's place since.
int open_unwaiting(const char* path, int flags);

// Reads up to size bytes, at the offset or (sequential) from where the last read ended. Returns the
// count, or -1 with errno set (EINTR when a termination signal ended a wait for the bytes).
ssize_t read_full(int fd, std::uint8_t* data, std::size_t size, off_t offset, bool sequential);

// Writes all size bytes, at the offset or (sequential) after the last write; false with errno set.
bool write_full(int fd, const std::uint8_t* data, std::size_t size, off_t offset, bool sequential);

// Has the file system set aside the blocks for the file's first `length` bytes without changing its
// size or its bytes, tried again after an interruption as an open is; false with errno set (EOPNOTSUPP
// where the file system cannot reserve room).
bool reserve_space(int fd, off_t length);

// Makes a rename or a creation in the directory durable; a directory that cannot be synced is left.
void sync_directory(const char* directory);

// The disk call that failed, as its failures are told apart.
enum class DiskCall {
    Open,          // an existing file, for reading or writing in place
    MakeTemporary, // a new file beside a target, in a directory just found
    Read,
    Write,
    Sync, // the closing of an output: what it held and its data onto the disk
};

// True for the errors that say a disk has no room for a record: no space, a quota, a size limit.
bool disk_is_full(int error);

// The critical-error code of a failed call, or none where the call's own result tells it all (a file
// not found or refused, a disk full).
std::optional<std::uint8_t> critical_error_of(DiskCall call, int error);

} // namespace platform
