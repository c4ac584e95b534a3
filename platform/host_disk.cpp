#include "platform/host_disk.h"

#include "platform/emergency.h"
#include "platform/quiet_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::size_t kWindow = 16384; // bytes read or kept back at once: 128 records
constexpr unsigned long long kRoomToSpare = 64ull * kWindow;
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

// The entry of the directory that the name names: the exact name, else the first (in byte order)
// that equals it without regard to letter case.
std::optional<std::string> find_entry(const std::string& directory, const std::string& name) {
    struct stat st;
    if (lstat((directory + "/" + name).c_str(), &st) == 0) return name;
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

// Follows symbolic links to the file that would be read or replaced, and makes its directory
// absolute. None for a loop of links or a link that leads to no file name.
std::optional<std::string> resolve_links(std::string path) {
    for (int hop = 0;; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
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

// Reads up to size bytes, at the offset or (sequential) from where the last read ended. Returns the
// count, or -1 with errno set.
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

void sync_directory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

mode_t mode_for_new_files() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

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

DriveTable drives_from_environment() {
    DriveTable drives;
    drives.directory[3] = ".";
    for (int drive = 1; drive <= 25; ++drive) {
        const std::string variable = std::string("TALVEN_DRIVE_") + static_cast<char>('A' + drive - 1);
        const char* value = std::getenv(variable.c_str());
        if (value && *value) drives.directory[static_cast<std::size_t>(drive)] = value;
    }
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

HostDisk::HostDisk(DriveTable drives) : drives_(std::move(drives)) {}

HostDisk::~HostDisk() {
    abandon_outputs();
    for (auto& [handle, file] : files_)
        close(file.fd);
}

bool HostDisk::critical(std::uint8_t code) {
    // The handler raises a failure and does not come back; without one the caller reports failure.
    if (handler_) handler_(code);
    return false;
}

std::optional<std::string> HostDisk::drive_directory(std::uint8_t drive) {
    const std::uint8_t number = drive == 0 ? static_cast<std::uint8_t>(current_drive() + 1) : drive;
    if (number > 25) return std::nullopt;
    return drives_.directory[number];
}

// The resolved host path an FCB names, or none with the failure already reported. An unset drive
// has no files; a drive whose directory has gone is not ready.
std::optional<std::string> HostDisk::target_for(FileControlBlock& fcb) {
    const std::optional<std::string> directory = drive_directory(fcb.drive);
    if (!directory) return std::nullopt;
    if (!is_directory(*directory)) {
        critical(critical_error::NotReady);
        return std::nullopt;
    }
    const std::optional<std::string> name = host_file_name(fcb);
    if (!name) return std::nullopt;
    const std::optional<std::string> entry = find_entry(*directory, *name);
    if (fcb.drive == 0) fcb.drive = static_cast<std::uint8_t>(current_drive() + 1);
    return resolve_links(*directory + "/" + entry.value_or(*name));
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
    const std::optional<std::string> target = target_for(fcb);
    if (!target) return disk_result::Failed;
    // What this run has written under the name and not yet committed is the file's content for it.
    auto pending = pending_.find(*target);
    const std::string& path = pending != pending_.end() ? pending->second.temporary : *target;
    int fd;
    do
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EIO) critical(critical_error::MediaError);
        return disk_result::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return disk_result::Failed;
    }
    fcb.file_size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    attach(fcb, OpenFile(fd, false, !S_ISREG(st.st_mode), "", *target));
    return disk_result::Ok;
}

void HostDisk::drop_pending(const std::string& target) {
    auto pending = pending_.find(target);
    if (pending == pending_.end()) return;
    unlink(pending->second.temporary.c_str());
    remove_emergency_file(pending->second.temporary.c_str());
    pending_.erase(pending);
}

std::uint8_t HostDisk::delete_file(FileControlBlock& fcb) {
    const std::optional<std::string> target = target_for(fcb);
    if (!target) return disk_result::Failed;
    const bool had_pending = pending_.count(*target) != 0;
    drop_pending(*target);
    struct stat st;
    return had_pending || lstat(target->c_str(), &st) == 0 ? disk_result::Ok : disk_result::Failed;
}

std::uint8_t HostDisk::create_in_place(FileControlBlock& fcb, const std::string& target) {
    int fd;
    do
        fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EROFS) critical(critical_error::WriteProtected);
        if (errno == EIO) critical(critical_error::MediaError);
        return disk_result::Failed;
    }
    fcb.file_size = 0;
    attach(fcb, OpenFile(fd, true, true, "", target));
    return disk_result::Ok;
}

std::uint8_t HostDisk::create_file(FileControlBlock& fcb) {
    const std::optional<std::string> target = target_for(fcb);
    if (!target) return disk_result::Failed;
    drop_pending(*target);
    struct stat st;
    mode_t mode = mode_for_new_files();
    const bool exists = stat(target->c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return disk_result::Failed;
        if (!S_ISREG(st.st_mode)) return create_in_place(fcb, *target);
        // A file the user may not write keeps its protection, as it would against writing in place.
        if (access(target->c_str(), W_OK) != 0) {
            if (errno == EROFS) critical(critical_error::WriteProtected);
            return disk_result::Failed;
        }
        mode = st.st_mode & 07777;
    }
    std::string temporary = directory_of(*target) + "/." + base_of(*target) + ".talven-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (errno == EROFS) critical(critical_error::WriteProtected);
        if (errno == ENOENT || errno == ENOTDIR) critical(critical_error::NotReady);
        if (errno == EIO) critical(critical_error::MediaError);
        return disk_result::Failed;
    }
    add_emergency_file(temporary.c_str());
    if (exists) {
        // Owner first: a change of owner clears the set-id bits that the mode then puts back.
        [[maybe_unused]] const int owner_kept = fchown(fd, st.st_uid, st.st_gid);
    }
    fchmod(fd, mode);
    fcb.file_size = 0;
    attach(fcb, OpenFile(fd, true, false, temporary, *target));
    return disk_result::Ok;
}

// Writes out the records kept back; false with errno set when they could not all go out.
bool HostDisk::write_held(OpenFile& file) {
    if (file.held.empty()) return true;
    const bool written = write_full(file.fd, file.held.data(), file.held.size(), file.held_start, false);
    file.held.clear();
    return written;
}

namespace {

// Whether the disk has room to spare for a window of records kept back: far more than a window
// free, and no limit on the size of files. Where it has not, the records are written one by one, so
// that the disk refuses the very record it cannot hold.
bool room_to_spare(int fd) {
    struct statfs disk;
    if (fstatfs(fd, &disk) != 0) return false;
    const unsigned long long free_bytes =
        static_cast<unsigned long long>(disk.f_bavail) * static_cast<unsigned long long>(disk.f_bsize);
    struct rlimit size_limit;
    if (getrlimit(RLIMIT_FSIZE, &size_limit) != 0 || size_limit.rlim_cur != RLIM_INFINITY) return false;
    return free_bytes >= kRoomToSpare;
}

} // namespace

// Keeps the record at the offset back to go out with its neighbours (Held), or says it must be
// written alone (Alone), after writing out what was held; Failed, with errno set, when what was
// held could not be written.
HostDisk::Holding HostDisk::hold_record(OpenFile& file, off_t offset) {
    if (file.one_by_one) return Holding::Alone;
    if (!file.held.empty() && offset != file.held_start + static_cast<off_t>(file.held.size()) &&
        !write_held(file))
        return Holding::Failed;
    if (file.held.empty()) {
        if (!room_to_spare(file.fd)) {
            file.one_by_one = true;
            return Holding::Alone;
        }
        file.held.reserve(kWindow);
        file.held_start = offset;
    }
    file.held.insert(file.held.end(), transfer_, transfer_ + kRecordSize);
    if (file.held.size() >= kWindow && !write_held(file)) return Holding::Failed;
    return Holding::Held;
}

std::uint8_t HostDisk::close_file(FileControlBlock& fcb) {
    auto found = files_.find(handle_of(fcb));
    set_handle(fcb, 0);
    if (found == files_.end()) return disk_result::Failed;
    OpenFile file = std::move(found->second);
    files_.erase(found);
    // Only a regular file keeps records back, and every regular output is written to a temporary.
    bool synced = true;
    if (!file.temporary.empty()) synced = write_held(file) && fsync(file.fd) == 0;
    close(file.fd);
    if (file.temporary.empty()) return disk_result::Ok;
    drop_pending(file.target);
    pending_[file.target] = Pending{file.temporary, file.failed || !synced};
    // A file that did not reach the disk is never put in place of its target.
    if (!synced) critical(critical_error::MediaError);
    return disk_result::Ok;
}

std::uint8_t HostDisk::random_read(FileControlBlock& fcb) {
    OpenFile* file = file_of(fcb);
    if (!file || file->output || !transfer_) return disk_result::EndOfFile;
    const off_t offset = static_cast<off_t>(fcb.random_record) * kRecordSize;
    const std::uint8_t* source = transfer_;
    ssize_t count = 0;
    if (file->sequential) {
        count = read_full(file->fd, transfer_, kRecordSize, offset, true);
    } else {
        const off_t window_end = file->window_start + static_cast<off_t>(file->window.size());
        const bool inside =
            offset >= file->window_start && (offset + kRecordSize <= window_end || file->window_at_end);
        if (!inside) {
            file->window.resize(kWindow);
            count = read_full(file->fd, file->window.data(), kWindow, offset, false);
            file->window.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
            file->window_start = offset;
            file->window_at_end = count >= 0 && static_cast<std::size_t>(count) < kWindow;
        }
        if (count >= 0) {
            const off_t rest = file->window_start + static_cast<off_t>(file->window.size()) - offset;
            count = static_cast<ssize_t>(std::clamp<off_t>(rest, 0, kRecordSize));
            source = file->window.data() + (offset - file->window_start);
        }
    }
    if (count < 0) {
        critical(critical_error::MediaError);
        return disk_result::EndOfFile;
    }
    if (count == 0) return disk_result::EndOfFile;
    if (source != transfer_) std::memcpy(transfer_, source, static_cast<std::size_t>(count));
    if (count == kRecordSize) return disk_result::Ok;
    std::memset(transfer_ + count, 0, static_cast<std::size_t>(kRecordSize - count));
    return disk_result::Partial;
}

std::uint8_t HostDisk::random_write(FileControlBlock& fcb) {
    OpenFile* file = file_of(fcb);
    if (!file || !file->output || !transfer_) return disk_result::WriteFault;
    const off_t offset = static_cast<off_t>(fcb.random_record) * kRecordSize;
    const Holding holding = file->sequential ? Holding::Alone : hold_record(*file, offset);
    if (holding == Holding::Held || (holding == Holding::Alone && write_full(file->fd, transfer_, kRecordSize,
                                                                             offset, file->sequential))) {
        fcb.file_size = std::max<std::uint32_t>(fcb.file_size, (fcb.random_record + 1) * kRecordSize);
        return disk_result::Ok;
    }
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        // A file holds whole records only: the part of the failing one that got out is cut off.
        if (!file->sequential) {
            [[maybe_unused]] const int cut = ftruncate(file->fd, offset);
        }
        file->failed = true;
        return disk_result::DiskFull;
    }
    critical(error == EROFS ? critical_error::WriteProtected : critical_error::MediaError);
    return disk_result::WriteFault;
}

void HostDisk::discard_open_outputs() {
    for (auto it = files_.begin(); it != files_.end();) {
        if (!it->second.output) {
            ++it;
            continue;
        }
        close(it->second.fd);
        if (!it->second.temporary.empty()) {
            unlink(it->second.temporary.c_str());
            remove_emergency_file(it->second.temporary.c_str());
        }
        it = files_.erase(it);
    }
}

void HostDisk::commit_outputs() {
    // An output still open at the end was never completed and replaces nothing.
    discard_open_outputs();
    for (auto& [target, pending] : pending_) {
        if (pending.failed || rename(pending.temporary.c_str(), target.c_str()) != 0)
            unlink(pending.temporary.c_str());
        else
            sync_directory(directory_of(target));
        remove_emergency_file(pending.temporary.c_str());
    }
    pending_.clear();
}

void HostDisk::abandon_outputs() {
    discard_open_outputs();
    for (auto& [target, pending] : pending_) {
        unlink(pending.temporary.c_str());
        remove_emergency_file(pending.temporary.c_str());
    }
    pending_.clear();
}

std::string HostDisk::pending_temporary(const std::string& target) const {
    auto found = pending_.find(target);
    if (found != pending_.end()) return found->second.temporary;
    for (const auto& [handle, file] : files_)
        if (file.output && file.target == target) return file.temporary;
    return "";
}

} // namespace platform
