#include "channels/disk_file.h"

#include "control/failure.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace channels {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, 0x0A};

// Runs one disk service on the channel's file control block with the record buffer as the
// transfer area, and keeps what the service changed in the block.
template <typename Service>
std::uint8_t with_fcb(platform::DiskServices& disk, Channel& channel, Service service) {
    platform::FileControlBlock fcb = channel.file_control_block();
    fcb.random_record = channel.record_counter();
    disk.set_transfer_address(channel.record_buffer());
    const std::uint8_t result = service(fcb);
    channel.set_file_control_block(fcb);
    return result;
}

// Another open disk channel on the same 12 name bytes. An input channel's drive 0 (left so by
// services that do not fill it in) is the current drive.
bool open_elsewhere(ChannelTable& table, const Channel& channel, std::uint8_t current_drive) {
    const platform::FileControlBlock mine = channel.file_control_block();
    for (const Channel& other : table.open_records()) {
        if (other == channel || other.device_code() != device_code::kDisk ||
            other.mode() == channel_mode::kDead)
            continue;
        const platform::FileControlBlock theirs = other.file_control_block();
        const std::uint8_t drive = theirs.drive == 0 ? current_drive : theirs.drive;
        if (drive == mine.drive && theirs.name == mine.name && theirs.extension == mine.extension)
            return true;
    }
    return false;
}

// The column after these bytes, as disk_write_byte counts them one by one: a carriage return sets it
// to 0, a byte of 0x20 or above adds 1 (modulo 256), any other byte leaves it. Where the host's words
// are little-endian eight bytes are counted at a time while none of them is a carriage return.
std::uint8_t column_after(std::uint8_t column, std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7F;
        constexpr std::uint64_t kHigh = 0x8080808080808080;
        for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            const std::uint64_t returns = word ^ (kOnes * kCarriageReturn);
            if (((returns - kOnes) & ~returns & kHigh) != 0) break;
            // A byte's top bit is set when it is 0x80 or above, or when its low seven bits reach 0x20.
            const std::uint64_t printing = (((word & kLow) + kOnes * 0x60) | word) & kHigh;
            // The top bits, one a byte, summed into the top byte by one multiplication: a count
            // without the host's population count, which not every processor has.
            column = static_cast<std::uint8_t>(column + (((printing >> 7) * kOnes) >> 56));
        }
    }
    for (; at < bytes.size(); ++at) {
        if (bytes[at] == kCarriageReturn)
            column = 0;
        else if (bytes[at] >= 0x20)
            ++column; // modulo 256
    }
    return column;
}

// Puts as many of the bytes as the buffer's rest holds, with the fill and column that disk_write_byte
// leaves after them, and returns the bytes left over.
inline std::span<const std::uint8_t> put_run(Channel& channel, std::span<const std::uint8_t> bytes) {
    const std::uint8_t fill = channel.buffer_fill();
    const std::size_t run = std::min<std::size_t>(bytes.size(), platform::kRecordSize - fill);
    std::memcpy(channel.record_buffer() + fill, bytes.data(), run);
    channel.set_column(column_after(channel.column(), bytes.first(run)));
    channel.set_buffer_fill(static_cast<std::uint8_t>(fill + run));
    return bytes.subspan(run);
}

// Puts the bytes as disk_write_byte puts them one after another, but a run up to the buffer's end at
// a time: the full buffer still goes out only when a byte arrives for it, and the bytes and the
// column of what came before are in the channel when that write may fail.
inline void put_bytes(platform::DiskServices& disk, Channel& channel, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (channel.buffer_fill() == platform::kRecordSize) write_record(disk, channel);
        bytes = put_run(channel, bytes);
    }
}

} // namespace

void open_disk_file(ChannelTable& table, Channel& channel, const ChannelName& name, std::uint8_t mode) {
    platform::DiskServices& disk = table.services().disk;
    channel.set_width(kUnlimitedWidth);
    channel.set_column(0);
    channel.set_record_counter(0);
    platform::FileControlBlock fcb;
    fcb.drive = name.drive;
    std::memcpy(fcb.name.data(), name.name.data(), fcb.name.size());
    std::memcpy(fcb.extension.data(), name.name.data() + fcb.name.size(), fcb.extension.size());
    if (mode == channel_mode::kOutput) {
        const auto current_drive = static_cast<std::uint8_t>(disk.current_drive() + 1);
        if (fcb.drive == 0) fcb.drive = current_drive;
        channel.set_file_control_block(fcb);
        if (open_elsewhere(table, channel, current_drive))
            control::raise_error(control::error::kFileAlreadyOpen);
        with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.delete_file(f); });
        if (with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.create_file(f); }) !=
            platform::disk_result::kOk)
            control::raise_error(control::error::kTooManyFiles);
    } else {
        channel.set_file_control_block(fcb);
        if (with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.open_file(f); }) !=
            platform::disk_result::kOk)
            control::raise_error(control::error::kFileNotFound);
    }
    channel.set_mode(mode);
    fcb = channel.file_control_block();
    fcb.record_size = platform::kRecordSize;
    channel.set_file_control_block(fcb);
    // The end test can answer before the first item is read.
    if (mode == channel_mode::kInput) read_record(disk, channel);
}

void read_record(platform::DiskServices& disk, Channel& channel) {
    std::memset(channel.record_buffer(), 0, platform::kRecordSize);
    const std::uint8_t result =
        with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.random_read(f); });
    channel.set_record_counter(channel.record_counter() + 1);
    const bool got_bytes = result == platform::disk_result::kOk || result == platform::disk_result::kPartial;
    channel.set_buffer_fill(got_bytes ? platform::kRecordSize : 0);
    channel.set_bytes_left(got_bytes ? platform::kRecordSize : 0);
}

void write_record(platform::DiskServices& disk, Channel& channel) {
    channel.set_buffer_fill(0);
    const std::uint8_t result =
        with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.random_write(f); });
    channel.set_record_counter(channel.record_counter() + 1);
    // The buffer is not cleared: its bytes stay until new ones overwrite them.
    switch (result) {
    case platform::disk_result::kDiskFull:
        channel.set_mode(channel_mode::kDead);
        with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.close_file(f); });
        control::raise_error(control::error::kDiskFull);
    case platform::disk_result::kWriteFault:
        control::raise_error(control::error::kDeviceIoError);
    case platform::disk_result::kWriteRefused:
        control::raise_error(control::error::kTooManyFiles);
    default:
        return;
    }
}

void disk_write_byte(platform::DiskServices& disk, Channel& channel, std::uint8_t byte) {
    if (channel.buffer_fill() == platform::kRecordSize) write_record(disk, channel);
    channel.record_buffer()[channel.buffer_fill()] = byte;
    channel.set_buffer_fill(static_cast<std::uint8_t>(channel.buffer_fill() + 1));
    if (byte == kCarriageReturn)
        channel.set_column(0);
    else if (byte >= 0x20)
        channel.set_column(static_cast<std::uint8_t>(channel.column() + 1));
}

// The bytes go as put_bytes puts the text and then the line end, a run up to the buffer's end at a
// time; but once the rest of the text and the line end fit the buffer they go at once, since the line
// end leaves the column 0 whatever came before it and nothing in between can fail.
void disk_write_line(platform::DiskServices& disk, Channel& channel, std::span<const std::uint8_t> text) {
    while (!disk_put_whole_line(channel, text)) {
        if (channel.buffer_fill() == platform::kRecordSize) {
            write_record(disk, channel);
            continue;
        }
        if (text.empty()) {
            // Only the line end is left, and the buffer has room for its carriage return alone.
            put_bytes(disk, channel, kLineEnd);
            return;
        }
        text = put_run(channel, text);
    }
}

void close_disk_file(platform::DiskServices& disk, Channel& channel) {
    if (channel.mode() == channel_mode::kOutput) {
        disk_write_byte(disk, channel, kEndMark);
        write_record(disk, channel);
    }
    // Everything is written: should closing itself fail, the channel is only released next time.
    channel.set_mode(channel_mode::kDead);
    with_fcb(disk, channel, [&](platform::FileControlBlock& f) { return disk.close_file(f); });
}

} // namespace channels
