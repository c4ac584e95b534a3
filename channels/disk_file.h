// Disk files on channels: the file control block, 128-byte record buffer and record counter (records
// count from 0) in the channel record; opening, whole-record reads and writes, putting one byte into
// the buffer, and closing, which ends an output file with the end mark 0x1A.
#pragma once

#include "channels/channel_name.h"
#include "channels/channel_table.h"
#include "platform/disk.h"

#include <cstdint>
#include <span>

namespace channels {

inline constexpr std::uint8_t kEndMark = 0x1A;

// The disk driver's open on a new record already on the open list; mode is the mode bit. Raises
// error::FileAlreadyOpen, FileNotFound or TooManyFiles; the mode is stored only when the open succeeds.
void open_disk_file(ChannelTable& table, Channel& channel, const ChannelName& name, std::uint8_t mode);

// Reads the record the counter names into the buffer: fill and bytes left become 128, or 0 at the
// end of the file. Never raises itself; faults of the disk go to the critical-error handler.
void read_record(platform::DiskServices& disk, Channel& channel);

// Writes the whole buffer as the record the counter names. Disk full closes the file, marks the
// channel dead and raises error::DiskFull; the other refusals raise DeviceIoError or TooManyFiles.
void write_record(platform::DiskServices& disk, Channel& channel);

// Puts a byte into the buffer, first writing the buffer out when it holds 128 bytes.
void disk_write_byte(platform::DiskServices& disk, Channel& channel, std::uint8_t byte);
// Puts the text's bytes, a carriage return and a line feed, as disk_write_byte puts them one after
// another.
void disk_write_line(platform::DiskServices& disk, Channel& channel, std::span<const std::uint8_t> text);

// Output: the end mark, the last record, then the file is closed. Input: the file is closed.
void close_disk_file(platform::DiskServices& disk, Channel& channel);

} // namespace channels
