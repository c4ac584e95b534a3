#include "channels/channel_table.h"

#include "channels/device_driver.h"
#include "channels/disk_file.h"
#include "console/text_screen.h"
#include "control/failure.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <vector>

namespace channels {
namespace {

using values::Offset;

// The file control block's 37 bytes lie in the services' published order inside a channel record.
// The host is little-endian and the structure lays its fields out in that order up to the current
// record, as the compiler checks here, so those 33 bytes are the structure's first 33 and move as
// one; the random record follows them in the block and the padding in the structure.
using platform::FileControlBlock;
constexpr std::size_t kFcbHead = 33;
static_assert(std::endian::native == std::endian::little && offsetof(FileControlBlock, drive) == 0 &&
                  offsetof(FileControlBlock, name) == 1 && offsetof(FileControlBlock, extension) == 9 &&
                  offsetof(FileControlBlock, current_block) == 12 &&
                  offsetof(FileControlBlock, record_size) == 14 &&
                  offsetof(FileControlBlock, file_size) == 16 && offsetof(FileControlBlock, date) == 20 &&
                  offsetof(FileControlBlock, time) == 22 && offsetof(FileControlBlock, reserved) == 24 &&
                  offsetof(FileControlBlock, current_record) == 32,
              "a file control block is copied as the structure's bytes: a little-endian host and the "
              "published field order");

} // namespace

std::uint32_t Channel::record_counter() const {
    const Offset field = at(channel_record::kRecordCounter);
    return data_->word(field) | static_cast<std::uint32_t>(data_->word(static_cast<Offset>(field + 2))) << 16;
}

void Channel::set_record_counter(std::uint32_t value) {
    const Offset field = at(channel_record::kRecordCounter);
    data_->set_word(field, static_cast<std::uint16_t>(value));
    data_->set_word(static_cast<Offset>(field + 2), static_cast<std::uint16_t>(value >> 16));
}

platform::FileControlBlock Channel::file_control_block() const {
    const std::uint8_t* const start = data_->at(at(channel_record::kFileControlBlock));
    std::array<std::uint8_t, sizeof(FileControlBlock)> image{};
    std::memcpy(image.data(), start, kFcbHead);
    std::memcpy(image.data() + offsetof(FileControlBlock, random_record), start + kFcbHead,
                sizeof(FileControlBlock::random_record));
    return std::bit_cast<FileControlBlock>(image);
}

void Channel::set_file_control_block(const platform::FileControlBlock& fcb) {
    std::uint8_t* const start = data_->at(at(channel_record::kFileControlBlock));
    const auto image = std::bit_cast<std::array<std::uint8_t, sizeof fcb>>(fcb);
    std::memcpy(start, image.data(), kFcbHead);
    std::memcpy(start + kFcbHead, image.data() + offsetof(FileControlBlock, random_record),
                sizeof fcb.random_record);
}

ChannelTable::ChannelTable(platform::Services& services, values::StringArea& area,
                           console::TextScreen& screen)
    : services_(services), area_(area), screen_(screen) {
    // Printing on the screen and keyboard entry make the console the current channel again.
    screen_.set_screen_output_listener([this] { select_console(); });
}

void ChannelTable::prepare_devices() {
    for (std::int8_t code = device_code::kLastDevice; code <= device_code::kKeyboard; ++code) {
        const auto device = static_cast<std::size_t>(-code);
        const DeviceKind kind = device_driver(code).kind;
        switched_off_[device] = kind == DeviceKind::Cassette || kind == DeviceKind::Serial;
        left_to_first_use_[device] = kind == DeviceKind::Printer;
    }
}

void ChannelTable::prepare_printer(std::int8_t device_code) {
    const auto device = static_cast<std::size_t>(-device_code);
    left_to_first_use_[device] = false;
    const int printer = printer_number(device_code) - 1;
    if (services_.printers.port_address(printer) == 0)
        switched_off_[device] = true;
    else
        services_.printers.initialise(printer); // whatever status it answers
}

void ChannelTable::open_channel(std::uint16_t number, values::TextDescriptor name, int mode_number) {
    assert((mode_number == 0 || mode_number == 1) && "a channel opens for input (0) or output (1)");
    // The name's bytes are copied out first: obtaining the record compacts the string area.
    const auto text = area_.bytes(name);
    const std::vector<std::uint8_t> name_bytes(text.begin(), text.end());
    opened_name_ = name_bytes;
    area_.release_temporary(name);
    const ChannelName parsed = parse_channel_name(name_bytes);
    if (number == 0 || number > 127) control::raise_error(control::error::kBadFileNumber);
    if (find_channel(number)) control::raise_error(control::error::kFileAlreadyOpen);
    if (parsed.device_code != device_code::kDisk && switched_off(parsed.device_code))
        control::raise_error(control::error::kDeviceUnavailable);
    const DeviceDriver& driver = device_driver(parsed.device_code);
    const auto mode = static_cast<std::uint8_t>(1u << mode_number);
    if ((driver.modes & mode) == 0) control::raise_error(control::error::kBadFileMode);
    Channel channel = obtain_record(driver.record_size);
    channel.set_number(static_cast<std::uint8_t>(number));
    channel.set_device_code(parsed.device_code);
    data().set_word(static_cast<Offset>(channel.storage() + channel_record::kNext), open_head_);
    open_head_ = channel.storage();
    if (driver.kind == DeviceKind::Disk)
        open_disk_file(*this, channel, parsed, mode);
    else
        open_device(channel, parsed, mode);
}

void ChannelTable::open_device(Channel& channel, const ChannelName& name, std::uint8_t mode) {
    switch (device_driver(name.device_code).kind) {
    case DeviceKind::Keyboard:
        given_back_key_.reset();
        break;
    case DeviceKind::Screen:
        channel.set_width(static_cast<std::uint8_t>(screen_.width()));
        break;
    case DeviceKind::Printer:
        channel.set_width(printer_line(printer_number(name.device_code)).width);
        break;
    default:
        break;
    }
    channel.set_mode(mode);
}

void ChannelTable::close_channel(std::uint16_t number) {
    std::optional<Channel> channel = find_channel(number);
    if (!channel) return;
    // A device is sent nothing at closing; a printer is waited for until it has all that was sent.
    const std::int8_t code = channel->device_code();
    if (code == device_code::kDisk) close_disk_file(services_.disk, *channel);
    release(*channel);
    // Released first, so that a printer that failed is not closed again at the end.
    if (device_driver(code).kind == DeviceKind::Printer)
        check_printer_status(services_.printers.close_printer(printer_number(code) - 1));
}

void ChannelTable::close_all_channels() {
    while (open_head_ != 0) {
        Channel front(data(), open_head_);
        if (front.mode() == channel_mode::kDead)
            release(front);
        else
            close_channel(front.number());
    }
}

std::optional<Channel> ChannelTable::walk_for_channel(std::uint16_t number) {
    if (number > 255) return std::nullopt;
    for (Offset at = open_head_; at != 0; at = data().word(static_cast<Offset>(at + channel_record::kNext))) {
        Channel channel(data(), at);
        if (channel.number() != number) continue;
        if (channel.mode() != channel_mode::kDead) return channel;
        release(channel);
        return std::nullopt;
    }
    return std::nullopt;
}

Channel ChannelTable::obtain_record(std::uint16_t size) {
    Offset previous = 0;
    Offset found = released_head_;
    while (found != 0 && data().word(static_cast<Offset>(found + channel_record::kSize)) < size) {
        previous = found;
        found = data().word(static_cast<Offset>(found + channel_record::kNext));
    }
    if (found != 0) {
        const Offset next = data().word(static_cast<Offset>(found + channel_record::kNext));
        if (previous == 0)
            released_head_ = next;
        else
            data().set_word(static_cast<Offset>(previous + channel_record::kNext), next);
    } else {
        found = area_.take_from_top(size);
        data().set_word(static_cast<Offset>(found + channel_record::kSize), size);
    }
    const std::uint16_t storage = data().word(static_cast<Offset>(found + channel_record::kSize));
    data().zero(static_cast<Offset>(found + channel_record::kFields),
                static_cast<Offset>(found + storage - 1));
    data().set_word(static_cast<Offset>(found + channel_record::kNext), 0);
    return Channel(data(), found);
}

void ChannelTable::release(const Channel& channel) {
    const Offset at = channel.storage();
    const Offset next = data().word(static_cast<Offset>(at + channel_record::kNext));
    if (open_head_ == at) {
        open_head_ = next;
    } else {
        Offset walk = open_head_;
        while (walk != 0 && data().word(static_cast<Offset>(walk + channel_record::kNext)) != at)
            walk = data().word(static_cast<Offset>(walk + channel_record::kNext));
        assert(walk != 0 && "a released channel was on the open list");
        data().set_word(static_cast<Offset>(walk + channel_record::kNext), next);
    }
    data().set_word(static_cast<Offset>(at + channel_record::kNext), released_head_);
    released_head_ = at;
    // The selection never outlives its channel.
    if (current_ == at) current_ = 0;
}

std::vector<Channel> ChannelTable::records_from(Offset head) {
    std::vector<Channel> records;
    for (Offset at = head; at != 0; at = data().word(static_cast<Offset>(at + channel_record::kNext)))
        records.emplace_back(data(), at);
    return records;
}

std::vector<Channel> ChannelTable::open_records() {
    return records_from(open_head_);
}
std::vector<Channel> ChannelTable::released_records() {
    return records_from(released_head_);
}

} // namespace channels
