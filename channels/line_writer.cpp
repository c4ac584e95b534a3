#include "channels/line_writer.h"

#include "channels/device_driver.h"
#include "channels/disk_file.h"
#include "console/text_screen.h"
#include "control/failure.h"
#include "values/short_roads.h"
#include "values/text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace channels {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

} // namespace

LineWriter::LineWriter(platform::Services& services, values::StringArea& area, console::TextScreen& screen,
                       ChannelTable& table)
    : services_(services), area_(area), screen_(screen), table_(table) {}

void LineWriter::select_output_channel(std::uint16_t number) {
    std::optional<Channel> channel = table_.find_channel(number);
    if (!channel) control::raise_error(control::error::kBadFileNumber);
    if (channel->mode() == channel_mode::kInput) control::raise_error(control::error::kBadFileMode);
    table_.select(*channel);
}

int LineWriter::width(Channel& channel) {
    const DeviceDriver& driver = device_driver(channel.device_code());
    require_operation(driver, DeviceOperation::Width);
    return driver.kind == DeviceKind::Screen ? screen_.width() : channel.width();
}

int LineWriter::column(Channel& channel) {
    const DeviceDriver& driver = device_driver(channel.device_code());
    require_operation(driver, DeviceOperation::Column);
    switch (driver.kind) {
    case DeviceKind::Screen:
        return screen_.column() - 1;
    case DeviceKind::Printer:
        return table_.printer_line(printer_number(channel.device_code())).column;
    default:
        return channel.column();
    }
}

void LineWriter::write_line(values::TextDescriptor text) {
    std::optional<Channel> channel = table_.current();
    if (channel && channel->device_code() == device_code::kDisk && channel->width() == kUnlimitedWidth &&
        values::short_roads::enabled()) {
        values::short_roads::note(values::short_roads::Road::DiskLine);
        // A disk file's line, as the byte-by-byte way below writes it: at width 255 there is no fit
        // test, every byte goes to the same channel's buffer, and the line end is a carriage return
        // and a line feed. Writing records touches no text, so the bytes are read in place.
        disk_write_line(services_.disk, *channel, area_.bytes(text));
        area_.release_temporary(text);
        return;
    }
    write_line_bytewise(channel, text);
}

// Selecting finds the channel at the front of the list; writing the line takes the disk file's way
// and its case of a line within the buffer.
bool LineWriter::write_plain_line(std::uint16_t number, values::TextDescriptor text) {
    return write_plain_lines(number, text, 1) == 1;
}

std::size_t LineWriter::write_plain_lines(std::uint16_t number, values::TextDescriptor first,
                                          std::size_t lines) {
    return write_plain_lines(number, first, lines, {});
}

// The channel, its mode and width and the selection stay the same from one line to the next, so they
// are looked at once; the lines follow one another in the buffer, and every line end leaves the
// column 0. The buffer fill, the column and the selection are stored at the end, and before each line
// across the buffer's end: that line goes as write_line sends a disk file's line, to disk_write_line,
// so that a failing record write finds the channel as the general road leaves it.
std::size_t LineWriter::write_plain_lines(std::uint16_t number, values::TextDescriptor first,
                                          std::size_t lines, const AcrossRecords& across) {
    std::optional<Channel> found = table_.front_channel(number);
    if (!values::short_roads::enabled() || !found || found->device_code() != device_code::kDisk ||
        found->mode() != channel_mode::kOutput || found->width() != kUnlimitedWidth)
        return 0;
    Channel& channel = *found;
    std::size_t fill = channel.buffer_fill();
    std::uint8_t* const record = channel.record_buffer();
    // The area's bytes are read through a local pointer, which the stores into the record cannot
    // change; a descriptor that the top of the data area cuts in two is left to the general road.
    area_.check_nothing_waits();
    const std::uint8_t* const data = std::as_const(area_).data().at(0);
    lines = values::slots_below_top(first, lines);
    // A variable of the table is no temporary; the pool's own descriptors may be, where the table
    // meets the pool.
    const bool meets_pool = lines != 0 &&
                            first.offset < values::layout::kTemporaryPool + 4u * values::layout::kPoolSize &&
                            first.offset + 4u * (lines - 1) >= values::layout::kTemporaryPool;
    constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};
    std::size_t written = 0;
    for (std::uint32_t at = first.offset; written < lines; ++written, at += 4) {
        const std::uint32_t descriptor = values::descriptor_at(data, at);
        // As StringArea::bytes gives them: none for an empty text, and none past the data area's top.
        const std::uint32_t length = descriptor & 0xFFFF;
        const std::uint32_t reference = descriptor >> 16;
        const std::size_t size = std::min<std::uint32_t>(length, 65536u - reference);
        if (fill + size <= platform::kRecordSize - 2) {
            values::copy_entry_bytes(record + fill, data + reference, size);
            std::memcpy(record + fill + size, kLineEnd, sizeof kLineEnd);
            fill += size + 2;
        } else {
            if (!across || !across(written)) break;
            if (written != 0) channel.set_column(0);
            channel.set_buffer_fill(static_cast<std::uint8_t>(fill));
            table_.select(channel);
            values::short_roads::note(values::short_roads::Road::DiskLine);
            disk_write_line(services_.disk, channel, {data + reference, size});
            fill = channel.buffer_fill();
        }
        if (meets_pool) {
            const values::TextDescriptor text{static_cast<values::Offset>(at)};
            if (values::StringArea::is_pool_descriptor(text)) area_.release_temporary(text);
        }
    }
    if (written == 0) return 0;
    values::short_roads::note(values::short_roads::Road::WriterRun);
    channel.set_column(0);
    channel.set_buffer_fill(static_cast<std::uint8_t>(fill));
    table_.select(channel);
    return written;
}

void LineWriter::write_line_bytewise(std::optional<Channel> channel, values::TextDescriptor text) {
    // Copied out, so that the bytes stay valid whatever the layers below do.
    const auto view = area_.bytes(text);
    const std::vector<std::uint8_t> bytes(view.begin(), view.end());
    const int line_width = channel ? width(*channel) : screen_.width();
    if (line_width != kUnlimitedWidth) {
        const int at = channel ? column(*channel) : screen_.column() - 1;
        // At the start of a line nothing is inserted, however long the text.
        if (at != 0 && (at > line_width || static_cast<int>(bytes.size()) > line_width - at)) end_line();
    }
    for (std::uint8_t byte : bytes)
        write_byte(byte);
    end_line();
    area_.release_temporary(text);
}

void LineWriter::end_line() {
    std::optional<Channel> channel = table_.current();
    if (!channel) {
        screen_.device_write(kCarriageReturn);
        return;
    }
    write_byte(kCarriageReturn);
    if (channel->device_code() == device_code::kDisk) write_byte(kLineFeed);
}

void LineWriter::write_byte(std::uint8_t byte) {
    std::optional<Channel> channel = table_.current();
    if (!channel) {
        screen_.device_write(byte);
        return;
    }
    const DeviceDriver& driver = device_driver(channel->device_code());
    require_operation(driver, DeviceOperation::WriteByte);
    switch (driver.kind) {
    case DeviceKind::Disk:
        disk_write_byte(services_.disk, *channel, byte);
        break;
    case DeviceKind::Screen:
        screen_.device_write(byte);
        break;
    default:
        printer_write_byte(*channel, byte);
        break;
    }
}

void LineWriter::send_to_printer(int printer, std::uint8_t byte) {
    check_printer_status(services_.printers.print_char(printer - 1, byte));
}

void LineWriter::printer_write_byte(Channel& channel, std::uint8_t byte) {
    const int printer = printer_number(channel.device_code());
    send_to_printer(printer, byte);
    if (byte == kCarriageReturn) send_to_printer(printer, kLineFeed);
    PrinterLine& line = table_.printer_line(printer);
    if (byte == kCarriageReturn) {
        line.column = 0;
    } else if (byte >= 0x20) {
        line.column = static_cast<std::uint8_t>(line.column + 1);
        if (channel.width() != kUnlimitedWidth && line.column >= channel.width()) {
            end_line();
            line.column = 0;
        }
    }
}

} // namespace channels
