// The record window: a host file's 128-byte records moved many at a time, since one system call a
// record costs more than all the rest of the work. An input reads a window of records at once; an
// output keeps its records back and writes them together. In the host text mode the records are
// those of the file's machine form.
#pragma once

#include "platform/pc/text_records.h"
#include "platform/pc/unix_text.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

// An output keeps its records back only while its disk has room to spare; short of room, every
// record is written as it comes, so that a full disk refuses the very record it cannot hold. (A
// user's quota is not seen that way: running over it refuses a later record, or the closing.)
// A FIFO or device (sequential) has no positions: its records follow one another, one call each.
// The window does not own the descriptor.
class RecordWindow final : private HostBytes {
  public:
    // size: the file's bytes when it was opened, where they are known.
    RecordWindow(int fd, bool sequential, HostText text = HostText::Exact,
                 off_t size = std::numeric_limits<off_t>::max())
        : fd_(fd), sequential_(sequential), opened_size_(size) {
        if (text == HostText::Unix) text_.emplace(sequential);
    }

    int fd() const { return fd_; }
    bool sequential() const { return sequential_; }

    // Reads record number `record` into `into`: the count of bytes read (0 at the end, fewer than a
    // record for a short last one), or -1 with errno set.
    ssize_t read(std::uint32_t record, std::uint8_t* into);
    // Writes (or keeps back) record number `record` from `from`; false with errno set.
    bool write(std::uint32_t record, const std::uint8_t* from);
    // Writes out the records kept back, and the end of a text; false with errno set when they could
    // not all go out.
    bool flush();
    // After a failed write: the file keeps whole records only, those before `record` (in the text
    // mode, what the records before the failing one stored).
    void cut_at(std::uint32_t record);

  private:
    ssize_t read_host(std::uint32_t record, std::uint8_t* into) override;
    bool write_host(std::int64_t offset, const std::uint8_t* from, std::size_t size) override;
    void cut_host(std::int64_t offset) override;
    bool write_held();
    enum class Holding { Held, Alone, Failed };
    Holding hold(off_t offset, const std::uint8_t* from, std::size_t size);
    ssize_t fill_window(off_t offset);

    int fd_;
    bool sequential_;
    off_t opened_size_;
    std::uint8_t* take_window();

    std::unique_ptr<std::uint8_t[]> window_; // an input's bytes from window_start_, read at once
    std::size_t window_size_ = 0;            // how many of them there are
    off_t window_start_ = 0;
    bool window_at_end_ = false; // the window reaches the file's end
    // The stretch of the file around the last window: a hole of a sparse file, which reads as zero
    // bytes without reading it, or data, from region_start_ up to region_end_.
    off_t region_start_ = 0;
    off_t region_end_ = 0;
    bool region_is_hole_ = false;
    std::vector<std::uint8_t> held_; // an output's records from held_start_, not yet written
    off_t held_start_ = 0;
    bool one_by_one_ = false; // short of room: every record is written as it comes
    std::optional<TextRecords> text_;
};

} // namespace platform
