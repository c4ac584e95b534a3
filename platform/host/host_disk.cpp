#include "platform/host/host_disk.h"

#include "platform/host/host_file_calls.h"
#include "platform/pc/error_line.h"
#include "platform/pc/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::uint32_t handle_of(const FileControlBlock& fcb) {
    std::uint32_t handle = 0;
    for (int i = 3; i >= 0; --i)
        handle = (handle << 8) | fcb.reserved[static_cast<std::size_t>(i)];
    return handle;
}

void set_handle(FileControlBlock& fcb, std::uint32_t handle) {
    for (std::size_t i = 0; i < 4; ++i)
        fcb.reserved[i] = static_cast<std::uint8_t>(handle >> (8 * i));
}

} // namespace

HostDisk::HostDisk(DriveTable drives, HostText text) : drives_(std::move(drives)), text_(text) {}

HostDisk::~HostDisk() {
    abandon_outputs();
    for (auto& [handle, file] : files_)
        close(file.records.fd());
}

bool HostDisk::critical(std::uint8_t code) {
    // The handler raises a failure and does not come back; without one the caller reports failure.
    if (handler_) handler_(code);
    return false;
}

void HostDisk::critical(DiskCall call, int error) {
    // A refused open or create is told with the host's reason, which the message alone hides ("File
    // not found" for a file the user may not read); a name that is not there needs none.
    const bool opening = call == DiskCall::Open || call == DiskCall::MakeTemporary;
    if (opening && error != 0 && error != EINTR && !(call == DiskCall::Open && error == ENOENT))
        set_failure_cause(std::strerror(error));
    if (const std::optional<std::uint8_t> code = critical_error_of(call, error)) critical(*code);
}

std::optional<std::string> HostDisk::drive_directory(std::uint8_t drive) {
    const std::uint8_t number = drive == 0 ? static_cast<std::uint8_t>(current_drive() + 1) : drive;
    if (number > 25) return std::nullopt;
    return drives_.directory[number];
}

// The resolved host path an FCB names, or none with the failure already reported. An unset drive
// has no files; a drive whose directory has gone is not ready. Mostly the exact name is there: its
// one look shows the directory too, and is the first step of following its links.
std::optional<HostDisk::Target> HostDisk::target_for(FileControlBlock& fcb) {
    const std::optional<std::string> directory = drive_directory(fcb.drive);
    if (!directory) return std::nullopt;
    const std::optional<std::string> name = host_file_name(fcb);
    struct stat exact;
    const bool found = name && lstat((*directory + "/" + *name).c_str(), &exact) == 0;
    if (!found && !is_directory(*directory)) {
        critical(critical_error::kNotReady);
        return std::nullopt;
    }
    if (!name) return std::nullopt;
    const std::optional<std::string> entry = found ? name : find_entry(*directory, *name);
    if (fcb.drive == 0) fcb.drive = static_cast<std::uint8_t>(current_drive() + 1);
    std::optional<std::string> path =
        resolve_links(*directory + "/" + entry.value_or(*name), found ? &exact : nullptr);
    if (!path) return std::nullopt;
    // The look at the name saw the target itself unless it followed a link.
    return Target{std::move(*path),
                  found && !S_ISLNK(exact.st_mode) ? std::optional<struct stat>(exact) : std::nullopt};
}

HostDisk::OpenFile* HostDisk::file_of(const FileControlBlock& fcb) {
    auto found = files_.find(handle_of(fcb));
    return found == files_.end() ? nullptr : &found->second;
}

void HostDisk::attach(FileControlBlock& fcb, OpenFile file) {
    const std::uint32_t handle = next_handle_++;
    files_.emplace(handle, std::move(file));
    set_handle(fcb, handle);
    fcb.current_block = 0;
    fcb.current_record = 0;
    fcb.record_size = kRecordSize;
}

std::uint8_t HostDisk::open_file(FileControlBlock& fcb) {
    const std::optional<Target> target = target_for(fcb);
    if (!target) return disk_result::kFailed;
    // What this run has written under the name and not yet committed is the file's content for it,
    // read through the temporary's own descriptor, which needs no name.
    if (const Temporary* pending = pending_.temporary_of(target->path))
        return open_pending(fcb, *pending, target->path);
    const std::string& path = target->path;
    const bool regular = target->seen && S_ISREG(target->seen->st_mode);
    int fd = regular ? open_unwaiting(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd); // something else took the file's place: opened again the way that may wait
        fd = -1;
    }
    if (fd < 0) {
        fd = open_retried(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            critical(DiskCall::Open, errno);
            return disk_result::kFailed;
        }
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            return disk_result::kFailed;
        }
    }
    fcb.file_size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    attach(fcb, OpenFile(fd, false, !S_ISREG(st.st_mode), text_, {}, target->path, st.st_size));
    return disk_result::kOk;
}

std::uint8_t HostDisk::open_pending(FileControlBlock& fcb, const Temporary& pending,
                                    const std::string& target) {
    struct stat st;
    const int fd = fcntl(pending.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        critical(DiskCall::Open, error);
        return disk_result::kFailed;
    }
    fcb.file_size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    attach(fcb, OpenFile(fd, false, false, text_, {}, target, st.st_size));
    return disk_result::kOk;
}

std::uint8_t HostDisk::delete_file(FileControlBlock& fcb) {
    const std::optional<Target> target = target_for(fcb);
    if (!target) return disk_result::kFailed;
    const bool had_pending = pending_.drop(target->path);
    struct stat st;
    return had_pending || target->seen || lstat(target->path.c_str(), &st) == 0 ? disk_result::kOk
                                                                                : disk_result::kFailed;
}

std::uint8_t HostDisk::create_in_place(FileControlBlock& fcb, const std::string& target) {
    const int fd = open_retried(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        critical(DiskCall::Open, errno);
        return disk_result::kFailed;
    }
    fcb.file_size = 0;
    attach(fcb, OpenFile(fd, true, true, text_, {}, target));
    return disk_result::kOk;
}

std::uint8_t HostDisk::create_file(FileControlBlock& fcb) {
    const std::optional<Target> found = target_for(fcb);
    if (!found) return disk_result::kFailed;
    const std::string& target = found->path;
    pending_.drop(target);
    struct stat st;
    // The target is no link where the lookup saw it, so what it saw is what stat would give.
    const bool exists = found->seen ? (st = *found->seen, true) : stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return disk_result::kFailed;
        if (!S_ISREG(st.st_mode)) return create_in_place(fcb, target);
        // A file the user may not write keeps its protection, as it would against writing in place.
        if (access(target.c_str(), W_OK) != 0) {
            critical(DiskCall::Open, errno);
            return disk_result::kFailed;
        }
    }
    const std::optional<Temporary> temporary = make_temporary(target, exists ? &st : nullptr);
    if (!temporary) {
        critical(DiskCall::MakeTemporary, errno);
        return disk_result::kFailed;
    }
    fcb.file_size = 0;
    attach(fcb, OpenFile(temporary->fd, true, false, text_, *temporary, target));
    return disk_result::kOk;
}

std::uint8_t HostDisk::close_file(FileControlBlock& fcb) {
    auto found = files_.find(handle_of(fcb));
    set_handle(fcb, 0);
    if (found == files_.end()) return disk_result::kFailed;
    OpenFile file = std::move(found->second);
    files_.erase(found);
    // Only a regular file keeps records back, and every regular output is written to a temporary;
    // an output in place may still owe the end of its text.
    bool synced = true;
    int error = 0;
    if (file.output) {
        synced = file.records.flush() && (file.temporary.fd < 0 || fsync(file.records.fd()) == 0);
        error = errno;
    }
    if (file.temporary.fd < 0) {
        close(file.records.fd());
        if (!synced) critical(DiskCall::Write, error);
        return disk_result::kOk;
    }
    pending_.keep(file.target, file.temporary, file.failed || !synced);
    // A file that did not reach the disk is never put in place of its target.
    if (!synced) critical(DiskCall::Sync, error);
    return disk_result::kOk;
}

std::uint8_t HostDisk::random_read(FileControlBlock& fcb) {
    OpenFile* file = file_of(fcb);
    if (!file || file->output || !transfer_) return disk_result::kEndOfFile;
    // An endless input (a device that never ends) is read for as long as nothing asks the program to
    // end.
    if (termination_pending()) {
        critical(DiskCall::Read, EINTR);
        return disk_result::kEndOfFile;
    }
    const ssize_t count = file->records.read(fcb.random_record, transfer_);
    if (count < 0) {
        critical(DiskCall::Read, errno);
        return disk_result::kEndOfFile;
    }
    if (count == 0) return disk_result::kEndOfFile;
    if (count == kRecordSize) return disk_result::kOk;
    std::memset(transfer_ + count, 0, static_cast<std::size_t>(kRecordSize - count));
    return disk_result::kPartial;
}

std::uint8_t HostDisk::random_write(FileControlBlock& fcb) {
    OpenFile* file = file_of(fcb);
    if (!file || !file->output || !transfer_) return disk_result::kWriteFault;
    if (file->records.write(fcb.random_record, transfer_)) {
        fcb.file_size = std::max<std::uint32_t>(fcb.file_size, (fcb.random_record + 1) * kRecordSize);
        return disk_result::kOk;
    }
    const int error = errno;
    if (disk_is_full(error)) {
        // A file holds whole records only: the part of the failing one that got out is cut off.
        file->records.cut_at(fcb.random_record);
        file->failed = true;
        return disk_result::kDiskFull;
    }
    critical(DiskCall::Write, error);
    return disk_result::kWriteFault;
}

void HostDisk::discard_open_outputs() {
    for (auto it = files_.begin(); it != files_.end();) {
        if (!it->second.output) {
            ++it;
            continue;
        }
        // The temporary's descriptor is the record window's.
        if (it->second.temporary.fd < 0)
            close(it->second.records.fd());
        else
            remove_temporary(it->second.temporary);
        it = files_.erase(it);
    }
}

bool HostDisk::commit_outputs() {
    // An output still open at the end was never completed and replaces nothing.
    discard_open_outputs();
    return pending_.commit();
}

void HostDisk::abandon_outputs() {
    discard_open_outputs();
    pending_.abandon();
}

std::string HostDisk::pending_temporary(const std::string& target) const {
    const Temporary* temporary = pending_.temporary_of(target);
    for (const auto& [handle, file] : files_)
        if (!temporary && file.output && file.target == target && file.temporary.fd >= 0)
            temporary = &file.temporary;
    if (!temporary) return "";
    return temporary->path.empty() ? "/proc/self/fd/" + std::to_string(temporary->fd) : temporary->path;
}

} // namespace platform
