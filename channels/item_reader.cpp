#include "channels/item_reader.h"

#include "channels/device_driver.h"
#include "channels/disk_file.h"
#include "console/text_screen.h"
#include "control/failure.h"
#include "platform/signals.h"

#include <cassert>

namespace channels {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::size_t kMaxItem = 255;

// Raw characters of one item, cut off at 255.
class RawItem {
  public:
    explicit RawItem(console::ItemBuffer& buffer) : buffer_(buffer) {}
    void store(std::uint8_t byte) { buffer_.bytes[length_++] = byte; }
    bool full() const { return length_ == kMaxItem; }
    void finish() { buffer_.bytes[length_] = 0; }

  private:
    console::ItemBuffer& buffer_;
    std::size_t length_ = 0;
};

} // namespace

ItemReader::ItemReader(platform::Services& services, values::StringArea& area, console::TextScreen& screen,
                       console::ItemBuffer& buffer, ChannelTable& table)
    : services_(services), area_(area), screen_(screen), buffer_(buffer), table_(table) {}

void ItemReader::select_input_channel(std::uint16_t number) {
    std::optional<Channel> channel = table_.find_channel(number);
    if (!channel) control::raise_error(control::error::BadFileNumber);
    table_.select(*channel);
}

std::int16_t ItemReader::at_end_of_data(std::uint16_t number) {
    std::optional<Channel> channel = table_.find_channel(number);
    if (!channel) control::raise_error(control::error::BadFileNumber);
    require_operation(device_driver(channel->device_code()), DeviceOperation::AtEnd);
    return disk_at_end(*channel) ? -1 : 0;
}

Channel ItemReader::current_channel() {
    std::optional<Channel> channel = table_.current();
    assert(channel && "items are read from a selected channel");
    return *channel;
}

bool ItemReader::disk_at_end(Channel& channel) {
    if (channel.mode() == channel_mode::Output) control::raise_error(control::error::BadFileMode);
    for (;;) {
        if (channel.buffer_fill() == 0) return true;
        if (channel.bytes_left() != 0) break;
        read_record(services_.disk, channel);
    }
    // A zero byte from the padding of a short last record is not the end of the data.
    return channel.record_buffer()[channel.buffer_fill() - channel.bytes_left()] == kEndMark;
}

std::optional<std::uint8_t> ItemReader::disk_read_byte(Channel& channel) {
    if (channel.mode() == channel_mode::Output) control::raise_error(control::error::BadFileMode);
    while (channel.bytes_left() == 0) {
        if (channel.buffer_fill() == 0) return std::nullopt;
        read_record(services_.disk, channel);
    }
    const std::uint8_t byte = channel.record_buffer()[channel.buffer_fill() - channel.bytes_left()];
    channel.set_bytes_left(static_cast<std::uint8_t>(channel.bytes_left() - 1));
    if (byte == kEndMark) {
        // The channel stays at its end: bytes behind the end mark are never delivered.
        channel.set_buffer_fill(0);
        channel.set_bytes_left(0);
        return std::nullopt;
    }
    return byte;
}

std::uint8_t ItemReader::keyboard_read_byte() {
    if (std::optional<std::uint8_t>& given_back = table_.given_back_key(); given_back) {
        const std::uint8_t byte = *given_back;
        given_back.reset();
        return byte;
    }
    platform::KeyboardServices& keyboard = services_.keyboard;
    for (;;) {
        screen_.tones().update();
        if (const int signal_number = platform::termination_requested())
            throw control::Termination{signal_number};
        if (platform::break_raised()) {
            platform::clear_break();
            screen_.show_break_message();
            throw control::BreakKey{};
        }
        if (keyboard.key_waiting()) return keyboard.read_key().code;
        keyboard.wait_for_key();
    }
}

std::optional<std::uint8_t> ItemReader::read_byte() {
    Channel channel = current_channel();
    const DeviceDriver& driver = device_driver(channel.device_code());
    require_operation(driver, DeviceOperation::ReadByte);
    if (driver.kind == DeviceKind::Keyboard) return last_byte_ = keyboard_read_byte();
    const std::optional<std::uint8_t> byte = disk_read_byte(channel);
    if (byte) last_byte_ = *byte;
    return byte;
}

void ItemReader::unread_byte() {
    Channel channel = current_channel();
    const DeviceDriver& driver = device_driver(channel.device_code());
    require_operation(driver, DeviceOperation::UnreadByte);
    if (driver.kind == DeviceKind::Keyboard) {
        table_.given_back_key() = last_byte_;
        return;
    }
    assert(channel.bytes_left() < channel.buffer_fill() && "only a delivered byte is given back");
    channel.set_bytes_left(static_cast<std::uint8_t>(channel.bytes_left() + 1));
}

values::TextDescriptor ItemReader::read_item() {
    const bool disk = current_channel().device_code() == device_code::Disk;
    RawItem raw(buffer_);
    std::optional<std::uint8_t> byte = read_byte();
    while (byte == kBlank)
        byte = read_byte();
    if (!byte) control::raise_error(control::error::InputPastEnd);

    // A line end on a disk file may be a carriage return and a line feed; on a device the carriage
    // return alone ends the item.
    const auto line_end = [&] {
        if (!disk) return;
        const std::optional<std::uint8_t> next = read_byte();
        if (next && *next != kLineFeed) unread_byte();
    };
    const bool quoted = byte == kQuote;
    if (quoted) {
        raw.store(kQuote);
        byte = read_byte();
    }
    while (byte) {
        if (!quoted && *byte == kLineFeed) {
            // Lines ended by line feeds alone are joined; a carriage return right after them goes too.
            do
                byte = read_byte();
            while (byte == kLineFeed);
            if (byte == kCarriageReturn) byte = read_byte();
            continue;
        }
        if (!quoted && *byte == kCarriageReturn) {
            line_end();
            break;
        }
        if (!quoted && *byte == kComma) break;
        if (quoted && *byte == kQuote) {
            do
                byte = read_byte();
            while (byte == kBlank);
            if (byte == kCarriageReturn)
                line_end();
            else if (byte && *byte != kComma)
                unread_byte(); // it begins the next item
            break;
        }
        if (*byte != 0) raw.store(*byte);
        if (raw.full()) break;
        byte = read_byte();
    }
    raw.finish();
    return console::parse_text_item(area_, buffer_, 0).text;
}

} // namespace channels
