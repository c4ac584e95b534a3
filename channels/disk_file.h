// Disk files on channels: the file control block, 128-byte record buffer and record counter (records
// count from 0) in the channel record; opening, whole-record reads and writes, putting one byte into
// the buffer, and closing, which ends an output file with the end mark 0x1A.
#pragma once

#include "channels/channel_name.h"
#include "channels/channel_table.h"
#include "platform/pc/disk.h"
#include "values/data_area.h"

#include <cstdint>
#include <span>

namespace channels {

inline constexpr std::uint8_t kEndMark = 0x1A;

// The disk driver's open on a new record already on the open list; mode is the mode bit. Raises
// error::kFileAlreadyOpen, FileNotFound or TooManyFiles; the mode is stored only when the open succeeds.
void open_disk_file(ChannelTable& table, Channel& channel, const ChannelName& name, std::uint8_t mode);

// Reads the record the counter names into the buffer: fill and bytes left become 128, or 0 at the
// end of the file. Never raises itself; faults of the disk go to the critical-error handler.
void read_record(platform::DiskServices& disk, Channel& channel);

// Writes the whole buffer as the record the counter names. Disk full closes the file, marks the
// channel dead and raises error::kDiskFull; the other refusals raise DeviceIoError or TooManyFiles.
void write_record(platform::DiskServices& disk, Channel& channel);

// Puts a byte into the buffer, first writing the buffer out when it holds 128 bytes.
void disk_write_byte(platform::DiskServices& disk, Channel& channel, std::uint8_t byte);
// Puts the text's bytes, a carriage return and a line feed, as disk_write_byte puts them one after
// another.
void disk_write_line(platform::DiskServices& disk, Channel& channel, std::span<const std::uint8_t> text);
// disk_write_line where the line and its line end fit the rest of the buffer, so that no record is
// written in between; false, with nothing changed, where they do not. Inline: every line of a disk
// output goes this way.
inline bool disk_put_whole_line(Channel& channel, std::span<const std::uint8_t> text) {
    const std::uint8_t fill = channel.buffer_fill();
    if (fill + text.size() + 2 > platform::kRecordSize) return false;
    // The line's carriage return leaves the column 0, and the line feed after it keeps it so.
    std::uint8_t* to = channel.record_buffer() + fill;
    values::copy_entry_bytes(to, text.data(), text.size());
    to[text.size()] = 0x0D;
    to[text.size() + 1] = 0x0A;
    channel.set_column(0);
    channel.set_buffer_fill(static_cast<std::uint8_t>(fill + text.size() + 2));
    return true;
}

// Output: the end mark, the last record, then the file is closed. Input: the file is closed.
void close_disk_file(platform::DiskServices& disk, Channel& channel);

} // namespace channels
