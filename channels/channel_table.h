// The channel table: records cut from the top of the string area, the open list (most recent first)
// and the released list kept for reuse, opening and closing for every device kind, the devices
// switched off at start-up, the current channel, each printer's line (printers from 1, columns from 0).
#pragma once

#include "channels/channel_name.h"
#include "channels/device_driver.h"
#include "platform/pc/disk.h"
#include "platform/pc/services.h"
#include "values/data_area.h"
#include "values/string_area.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace console {
class TextScreen;
}

namespace channels {

// Where a channel record's fields lie. The record proper follows 6 bytes of the table's own: the
// next record of its list and the size of the storage.
namespace channel_record {
inline constexpr values::Offset kNext = 0; // the storage of the next record in its list, 0 = none
inline constexpr values::Offset kSize = 2; // bytes of the storage, these 6 included
inline constexpr values::Offset kFields = 6;
// From the start of the record proper:
inline constexpr values::Offset kNumber = 0;
inline constexpr values::Offset kMode = 1;
inline constexpr values::Offset kDeviceCode = 2;
inline constexpr values::Offset kWidth = 3;
inline constexpr values::Offset kColumn = 4;
inline constexpr values::Offset kBufferFill = 5;
inline constexpr values::Offset kBytesLeft = 6;
inline constexpr values::Offset kRecordCounter = 8;     // 32 bits
inline constexpr values::Offset kFileControlBlock = 12; // 37 bytes
inline constexpr values::Offset kRecordBuffer = 60;     // 128 bytes, to the record's end at 188
} // namespace channel_record

inline constexpr std::uint8_t kUnlimitedWidth = 255;

// One channel record in the data area, seen through its storage offset.
class Channel {
  public:
    Channel(values::DataArea& data, values::Offset storage) : data_(&data), storage_(storage) {}

    values::Offset storage() const { return storage_; }
    std::uint16_t storage_size() const { return data_->word(storage_ + channel_record::kSize); }

    std::uint8_t number() const { return field(channel_record::kNumber); }
    void set_number(std::uint8_t value) { set_field(channel_record::kNumber, value); }
    std::uint8_t mode() const { return field(channel_record::kMode); }
    void set_mode(std::uint8_t value) { set_field(channel_record::kMode, value); }
    std::int8_t device_code() const { return static_cast<std::int8_t>(field(channel_record::kDeviceCode)); }
    void set_device_code(std::int8_t value) {
        set_field(channel_record::kDeviceCode, static_cast<std::uint8_t>(value));
    }
    std::uint8_t width() const { return field(channel_record::kWidth); }
    void set_width(std::uint8_t value) { set_field(channel_record::kWidth, value); }
    std::uint8_t column() const { return field(channel_record::kColumn); }
    void set_column(std::uint8_t value) { set_field(channel_record::kColumn, value); }
    std::uint8_t buffer_fill() const { return field(channel_record::kBufferFill); }
    void set_buffer_fill(std::uint8_t value) { set_field(channel_record::kBufferFill, value); }
    std::uint8_t bytes_left() const { return field(channel_record::kBytesLeft); }
    void set_bytes_left(std::uint8_t value) { set_field(channel_record::kBytesLeft, value); }
    std::uint32_t record_counter() const;
    void set_record_counter(std::uint32_t value);
    std::uint8_t* record_buffer() { return fields() + channel_record::kRecordBuffer; }
    const std::uint8_t* record_buffer() const { return fields() + channel_record::kRecordBuffer; }
    platform::FileControlBlock file_control_block() const;
    void set_file_control_block(const platform::FileControlBlock& fcb);

    bool operator==(const Channel& other) const { return storage_ == other.storage_; }

  private:
    values::Offset at(values::Offset field) const {
        return static_cast<values::Offset>(storage_ + channel_record::kFields + field);
    }
    // A record lies wholly inside the data area, so its fields are reached from its start without
    // the 16-bit wrap of an offset: they are read for every item and line.
    std::uint8_t* fields() { return data_->at(storage_) + channel_record::kFields; }
    const std::uint8_t* fields() const { return data_->at(storage_) + channel_record::kFields; }
    std::uint8_t field(values::Offset offset) const { return fields()[offset]; }
    void set_field(values::Offset offset, std::uint8_t value) { fields()[offset] = value; }

    values::DataArea* data_;
    values::Offset storage_;
};

// A printer's line, shared by every channel on that printer.
struct PrinterLine {
    std::uint8_t width = 80;
    std::uint8_t column = 0; // printing characters sent since the last carriage return
};

class ChannelTable {
  public:
    ChannelTable(platform::Services& services, values::StringArea& area, console::TextScreen& screen);

    // Start-up: switches off the cassette and the serial ports. A printer is prepared when it is first
    // asked for, switched off without a port and initialised with one: finding printer 1 may search
    // the host's PATH, which a job that never prints need not pay for.
    void prepare_devices();
    // mode_number: 0 input, 1 output. The name is consumed (a temporary is released).
    void open_channel(std::uint16_t number, values::TextDescriptor name, int mode_number);
    // The name last given to open_channel, as it was given, whether the opening succeeded or not:
    // what a failure of the job concerns, for the line that tells it off the screen.
    const std::vector<std::uint8_t>& opened_name() const { return opened_name_; }
    void close_channel(std::uint16_t number);
    void close_all_channels();
    // A dead record (mode 0) found this way is released and reported as not open. The front of the
    // open list is looked at inline, since the job's one channel is always there; any other answer
    // comes from the walk, which starts at the front again.
    std::optional<Channel> find_channel(std::uint16_t number) {
        if (std::optional<Channel> front = front_channel(number)) return front;
        return walk_for_channel(number);
    }
    // The channel of that number when it is at the front of the open list and usable, as find_channel
    // finds it there; none otherwise, with nothing released.
    std::optional<Channel> front_channel(std::uint16_t number) {
        if (open_head_ == 0) return std::nullopt;
        const Channel front(data(), open_head_);
        if (front.number() != number || front.mode() == channel_mode::kDead) return std::nullopt;
        return front;
    }

    // The channel of the next read or write; none is the console.
    void select(const Channel& channel) { current_ = channel.storage(); }
    void select_console() { current_ = 0; }
    std::optional<Channel> current() {
        if (current_ == 0) return std::nullopt;
        return Channel(data(), current_);
    }

    PrinterLine& printer_line(int printer) { return printers_.at(static_cast<std::size_t>(printer - 1)); }
    bool switched_off(std::int8_t device_code) {
        const auto device = static_cast<std::size_t>(-device_code);
        if (left_to_first_use_[device]) prepare_printer(device_code);
        return switched_off_[device];
    }
    // The keyboard device's keystroke given back for the next read.
    std::optional<std::uint8_t>& given_back_key() { return given_back_key_; }

    // The records of each list, front first.
    std::vector<Channel> open_records();
    std::vector<Channel> released_records();

    platform::Services& services() { return services_; }
    values::DataArea& data() { return area_.data(); }

  private:
    std::optional<Channel> walk_for_channel(std::uint16_t number);
    Channel obtain_record(std::uint16_t size);
    void release(const Channel& channel);
    std::vector<Channel> records_from(values::Offset head);
    void open_device(Channel& channel, const ChannelName& name, std::uint8_t mode);
    void prepare_printer(std::int8_t device_code);

    platform::Services& services_;
    values::StringArea& area_;
    console::TextScreen& screen_;
    values::Offset open_head_ = 0;
    values::Offset released_head_ = 0;
    values::Offset current_ = 0;
    std::array<bool, kDevices + 1> switched_off_{}; // by -device code
    // True for a printer that prepare_devices left to its first use; a table that was never
    // prepared has every device on.
    std::array<bool, kDevices + 1> left_to_first_use_{};
    std::array<PrinterLine, platform::kPrinters> printers_{};
    std::optional<std::uint8_t> given_back_key_;
    std::vector<std::uint8_t> opened_name_;
};

} // namespace channels
