#include "platform/host/record_window.h"

#include "platform/host/host_file_calls.h"
#include "platform/host/host_wait.h"
#include "platform/pc/disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kWindow = 16384; // bytes read or kept back at once: 128 records
constexpr unsigned long long kRoomToSpare = 64ull * kWindow;

off_t offset_of(std::uint32_t record) {
    return static_cast<off_t>(record) * kRecordSize;
}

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

ssize_t RecordWindow::read(std::uint32_t record, std::uint8_t* into) {
    return text_ ? text_->read(*this, record, into) : read_host(record, into);
}

bool RecordWindow::write(std::uint32_t record, const std::uint8_t* from) {
    return text_ ? text_->write(*this, record, from) : write_host(offset_of(record), from, kRecordSize);
}

bool RecordWindow::flush() {
    const bool finished = !text_ || text_->finish(*this);
    const int error = errno;
    if (!write_held()) return false;
    errno = error;
    return finished;
}

void RecordWindow::cut_at(std::uint32_t record) {
    if (text_)
        text_->cut(*this);
    else
        cut_host(offset_of(record));
}

ssize_t RecordWindow::read_host(std::uint32_t record, std::uint8_t* into) {
    const off_t offset = offset_of(record);
    if (sequential_) return read_full(fd_, into, kRecordSize, offset, true);
    const off_t window_end = window_start_ + static_cast<off_t>(window_size_);
    const bool inside = offset >= window_start_ && (offset + kRecordSize <= window_end || window_at_end_);
    if (!inside && fill_window(offset) < 0) return -1;
    const off_t rest = window_start_ + static_cast<off_t>(window_size_) - offset;
    const ssize_t count = static_cast<ssize_t>(std::clamp<off_t>(rest, 0, kRecordSize));
    if (count > 0)
        std::memcpy(into, window_.get() + (offset - window_start_), static_cast<std::size_t>(count));
    return count;
}

// A window that lies wholly in a hole of a sparse file is zero bytes, given without a read: gigabytes
// of dropped zeros then cost no more than the memory they pass through. Where the file had less than
// a window past the offset when it was opened, no hole there can be worth the look.
ssize_t RecordWindow::fill_window(off_t offset) {
    const bool look = offset <= opened_size_ - static_cast<off_t>(kWindow);
    if (look && (offset < region_start_ || offset >= region_end_)) {
        region_start_ = offset;
        const off_t data = lseek(fd_, offset, SEEK_DATA);
        struct stat st;
        if (data > offset) {
            region_end_ = data;
            region_is_hole_ = true;
        } else if (data < 0 && errno == ENXIO && fstat(fd_, &st) == 0) {
            region_end_ = std::max(offset, st.st_size); // a hole that runs to the end
            region_is_hole_ = true;
        } else {
            const off_t hole = data == offset ? lseek(fd_, offset, SEEK_HOLE) : -1;
            region_end_ = hole > offset ? hole : std::numeric_limits<off_t>::max();
            region_is_hole_ = false;
        }
    }
    window_start_ = offset;
    if (look && region_is_hole_ && region_end_ - offset >= static_cast<off_t>(kWindow)) {
        refresh_while_busy();
        std::memset(take_window(), 0, kWindow);
        window_size_ = kWindow;
        window_at_end_ = false;
        return static_cast<ssize_t>(kWindow);
    }
    // Only the bytes read are ever looked at: the window is not cleared before the read.
    const ssize_t count = read_full(fd_, take_window(), kWindow, offset, false);
    window_size_ = count < 0 ? 0 : static_cast<std::size_t>(count);
    window_at_end_ = count >= 0 && static_cast<std::size_t>(count) < kWindow;
    return count;
}

std::uint8_t* RecordWindow::take_window() {
    if (!window_) window_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
    return window_.get();
}

bool RecordWindow::write_held() {
    if (held_.empty()) return true;
    const bool written = write_full(fd_, held_.data(), held_.size(), held_start_, false);
    held_.clear();
    return written;
}

// Keeps the bytes at the offset back to go out with their neighbours (Held), or says they must be
// written alone (Alone), after writing out what was held; Failed, with errno set, when what was
// held could not be written.
RecordWindow::Holding RecordWindow::hold(off_t offset, const std::uint8_t* from, std::size_t size) {
    if (one_by_one_) return Holding::Alone;
    if (!held_.empty() && offset != held_start_ + static_cast<off_t>(held_.size()) && !write_held())
        return Holding::Failed;
    if (held_.empty()) {
        if (!room_to_spare(fd_)) {
            one_by_one_ = true;
            return Holding::Alone;
        }
        held_.reserve(kWindow + 2 * kRecordSize);
        held_start_ = offset;
    }
    held_.insert(held_.end(), from, from + size);
    if (held_.size() >= kWindow && !write_held()) return Holding::Failed;
    return Holding::Held;
}

bool RecordWindow::write_host(std::int64_t offset, const std::uint8_t* from, std::size_t size) {
    const Holding holding = sequential_ ? Holding::Alone : hold(offset, from, size);
    if (holding == Holding::Held) return true;
    return holding == Holding::Alone && write_full(fd_, from, size, offset, sequential_);
}

void RecordWindow::cut_host(std::int64_t offset) {
    if (sequential_) return;
    [[maybe_unused]] const int cut = ftruncate(fd_, offset);
}

} // namespace platform
