#include "channels/item_reader.h"

#include "channels/device_driver.h"
#include "channels/disk_file.h"
#include "channels/plain_item.h"
#include "console/key_wait.h"
#include "console/text_screen.h"
#include "control/failure.h"
#include "values/short_roads.h"
#include "values/string_area_roads.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace channels {
namespace {

using namespace item_bytes;
constexpr int kEnd = -1; // what a byte source gives at the end of the data

// Raw characters of one item, cut off at 255.
class RawItem {
  public:
    explicit RawItem(console::ItemBuffer& buffer) : buffer_(buffer) {}
    void store(std::uint8_t byte) { buffer_.bytes[length_++] = byte; }
    bool full() const { return length_ == kMaxItem; }
    std::size_t room() const { return kMaxItem - length_; }
    // Where the next stored character goes; the caller puts at most room() there, then says how many.
    std::uint8_t* next() { return buffer_.bytes.data() + length_; }
    std::size_t length() const { return length_; }
    void stored(std::size_t count) { length_ += count; }
    void finish() { buffer_.bytes[length_] = 0; }

  private:
    console::ItemBuffer& buffer_;
    std::size_t length_ = 0;
};

// A disk input channel's bytes, straight from its record buffer. The end mark ends the data and the
// channel stays at its end: bytes behind the end mark are never delivered. The buffer fill and the
// bytes left are held here while an item is cut, and put back into the channel before a record is
// read and when this reader goes, also when a failure ends the item: whenever anything else can
// look at them, the channel holds what reading the bytes one by one would have left there.
class DiskBytes {
  public:
    DiskBytes(platform::DiskServices& disk, Channel channel)
        : disk_(disk), channel_(channel), record_(channel.record_buffer()), fill_(channel.buffer_fill()),
          left_(channel.bytes_left()) {}
    ~DiskBytes() { put_back(); }
    DiskBytes(const DiskBytes&) = delete;
    DiskBytes& operator=(const DiskBytes&) = delete;

    int read() {
        while (left_ == 0) {
            if (fill_ == 0) return kEnd;
            next_record();
        }
        const std::uint8_t byte = record_[fill_ - left_];
        --left_;
        if (byte == kEndMark) {
            fill_ = 0;
            left_ = 0;
            return kEnd;
        }
        return byte;
    }
    void unread() {
        assert(left_ < fill_ && "only a delivered byte is given back");
        ++left_;
    }
    // Stores the plain bytes (kPlainBytes, bit `kind`) that follow in the record buffer, up to the item's
    // 255th character. Reading each of them and storing it one by one leaves the same raw characters
    // and the same bytes left; a special byte, the buffer's end and a full item are left to the
    // byte-by-byte way.
    void take_plain(RawItem& raw, std::uint8_t kind) {
        const std::uint8_t* from = record_ + (fill_ - left_);
        const std::size_t count = plain_run(from, std::min<std::size_t>(left_, raw.room()), kind);
        values::copy_apart(raw.next(), from, count);
        raw.stored(count);
        left_ = static_cast<std::uint8_t>(left_ - count);
    }

    // Takes the next item whole when the buffer holds it in its plain form (plain_item_or_start_at): cut_item
    // would store these same bytes and leave the same bytes left; Whole. Where its plain bytes run on
    // to the buffer's end, takes them as cut_item stores them before it reads on, and the cut goes on
    // from the next byte (cut_rest of an unquoted item); Started. Otherwise nothing is taken; None.
    enum class Taken { Whole, Started, None };
    Taken take_plain_item(RawItem& raw) {
        const std::uint8_t* from = record_ + (fill_ - left_);
        const std::optional<PlainItem> item = plain_item_or_start_at(from, left_);
        if (!item) return Taken::None;
        values::copy_apart(raw.next(), from + item->first, item->end - item->first);
        raw.stored(item->end - item->first);
        if (item->taken == 0) {
            values::short_roads::note(values::short_roads::Road::PlainItemStart);
            left_ = 0;
            return Taken::Started;
        }
        values::short_roads::note(values::short_roads::Road::PlainItem);
        left_ = static_cast<std::uint8_t>(left_ - item->taken);
        return Taken::Whole;
    }

    // Passes over the zero bytes that follow, which an item drops, record after record at memory
    // speed: reading them one by one would leave the channel the same, and stops at the same byte.
    void skip_zeros() {
        for (;;) {
            left_ = static_cast<std::uint8_t>(left_ - leading_zeros(record_ + (fill_ - left_), left_));
            if (left_ != 0 || fill_ == 0) return;
            next_record();
        }
    }

  private:
    static std::size_t leading_zeros(const std::uint8_t* bytes, std::size_t size) {
        std::size_t count = 0;
        for (std::uint64_t word; count + sizeof word <= size; count += sizeof word) {
            std::memcpy(&word, bytes + count, sizeof word);
            if (word != 0) break;
        }
        while (count < size && bytes[count] == 0)
            ++count;
        return count;
    }
    void put_back() {
        channel_.set_buffer_fill(fill_);
        channel_.set_bytes_left(left_);
    }
    void next_record() {
        put_back();
        // A copy goes to read_record, so that nothing outside refers to this reader's fields.
        Channel channel = channel_;
        read_record(disk_, channel);
        fill_ = channel.buffer_fill();
        left_ = channel.bytes_left();
    }

    platform::DiskServices& disk_;
    Channel channel_;
    const std::uint8_t* record_;
    std::uint8_t fill_;
    std::uint8_t left_;
};

// Any channel's bytes through the reader's byte level, one at a time.
class DriverBytes {
  public:
    explicit DriverBytes(ItemReader& reader) : reader_(reader) {}
    int read() {
        const std::optional<std::uint8_t> byte = reader_.read_byte();
        return byte ? *byte : kEnd;
    }
    void unread() { reader_.unread_byte(); }
    void take_plain(RawItem&, std::uint8_t) {}
    void skip_zeros() {}

  private:
    ItemReader& reader_;
};

// The rest of cut_item, from the byte after the ones stored, of a quoted item or not.
template <typename Source> bool cut_rest(Source& source, bool disk, RawItem& raw, bool quoted, int byte) {
    const auto line_end = [&] {
        if (!disk) return;
        const int next = source.read();
        if (next != kEnd && next != kLineFeed) source.unread();
    };
    const std::uint8_t plain_kind = quoted ? 2 : 1;
    while (byte != kEnd) {
        if (!quoted && byte == kLineFeed) {
            // Lines ended by line feeds alone are joined; a carriage return right after them goes too.
            do
                byte = source.read();
            while (byte == kLineFeed);
            if (byte == kCarriageReturn) byte = source.read();
            continue;
        }
        if (!quoted && byte == kCarriageReturn) {
            line_end();
            return quoted;
        }
        if (!quoted && byte == kComma) return quoted;
        if (quoted && byte == kQuote) {
            do
                byte = source.read();
            while (byte == kBlank);
            if (byte == kCarriageReturn)
                line_end();
            else if (byte != kEnd && byte != kComma)
                source.unread(); // it begins the next item
            return quoted;
        }
        if (byte == 0) {
            source.skip_zeros();
            byte = source.read();
            continue;
        }
        raw.store(static_cast<std::uint8_t>(byte));
        if (raw.full()) return quoted;
        source.take_plain(raw, plain_kind);
        if (raw.full()) return quoted;
        byte = source.read();
    }
    return quoted;
}

// Cuts the raw characters of the next item out of the source's bytes; true when the item is quoted.
// A line end on a disk file may be a carriage return and a line feed; on a device the carriage
// return alone ends the item.
template <typename Source> bool cut_item(Source& source, bool disk, RawItem& raw) {
    int byte = source.read();
    while (byte == kBlank)
        byte = source.read();
    if (byte == kEnd) control::raise_error(control::error::kInputPastEnd);
    const bool quoted = byte == kQuote;
    if (quoted) {
        raw.store(kQuote);
        byte = source.read();
    }
    return cut_rest(source, disk, raw, quoted, byte);
}

// The text of the raw characters that cut_item left, as parse_text_item makes it. Cutting stores no
// zero byte and, outside quotes, no comma and no line feed; a quoted item holds its opening quote
// and no other. So a quoted item's value is everything after its quote, and an unquoted one that
// begins with neither a quote nor what parse_text_item skips is all of it less the blanks at its
// end. Any other item is left to parse_text_item.
values::TextDescriptor item_text(values::StringArea& area, const console::ItemBuffer& buffer,
                                 std::size_t length, bool quoted) {
    const std::uint8_t* first = buffer.bytes.data();
    const std::uint8_t* end = first + length;
    if (quoted) return values::make_text(area, {first + 1, end});
    if (first != end && (*first == kBlank || *first == kTab || *first == kLineFeed || *first == kQuote))
        return console::parse_text_item(area, buffer, 0).text;
    while (end != first && end[-1] == kBlank)
        --end;
    return values::make_text(area, {first, end});
}

} // namespace

ItemReader::ItemReader(platform::Services& services, values::StringArea& area, console::TextScreen& screen,
                       console::ItemBuffer& buffer, ChannelTable& table)
    : services_(services), area_(area), screen_(screen), buffer_(buffer), table_(table) {}

void ItemReader::select_input_channel(std::uint16_t number) {
    std::optional<Channel> channel = table_.find_channel(number);
    if (!channel) control::raise_error(control::error::kBadFileNumber);
    table_.select(*channel);
}

std::int16_t ItemReader::at_end_of_data(std::uint16_t number) {
    std::optional<Channel> channel = table_.find_channel(number);
    if (!channel) control::raise_error(control::error::kBadFileNumber);
    require_operation(device_driver(channel->device_code()), DeviceOperation::AtEnd);
    return disk_at_end(*channel) ? -1 : 0;
}

Channel ItemReader::current_channel() {
    std::optional<Channel> channel = table_.current();
    assert(channel && "items are read from a selected channel");
    return *channel;
}

bool ItemReader::disk_at_end(Channel& channel) {
    if (channel.mode() == channel_mode::kOutput) control::raise_error(control::error::kBadFileMode);
    for (;;) {
        if (channel.buffer_fill() == 0) return true;
        if (channel.bytes_left() != 0) break;
        read_record(services_.disk, channel);
    }
    // A zero byte from the padding of a short last record is not the end of the data.
    return channel.record_buffer()[channel.buffer_fill() - channel.bytes_left()] == kEndMark;
}

std::uint8_t ItemReader::keyboard_read_byte() {
    if (std::optional<std::uint8_t>& given_back = table_.given_back_key(); given_back) {
        const std::uint8_t byte = *given_back;
        given_back.reset();
        return byte;
    }
    return console::wait_for_key(screen_, services_.keyboard, console::OnBreak::EndBreak)->code;
}

std::optional<std::uint8_t> ItemReader::read_byte() {
    Channel channel = current_channel();
    const DeviceDriver& driver = device_driver(channel.device_code());
    require_operation(driver, DeviceOperation::ReadByte);
    if (driver.kind == DeviceKind::Keyboard) return last_byte_ = keyboard_read_byte();
    if (channel.mode() == channel_mode::kOutput) control::raise_error(control::error::kBadFileMode);
    const int byte = DiskBytes(services_.disk, channel).read();
    if (byte == kEnd) return std::nullopt;
    return last_byte_ = static_cast<std::uint8_t>(byte);
}

void ItemReader::unread_byte() {
    Channel channel = current_channel();
    const DeviceDriver& driver = device_driver(channel.device_code());
    require_operation(driver, DeviceOperation::UnreadByte);
    if (driver.kind == DeviceKind::Keyboard) {
        table_.given_back_key() = last_byte_;
        return;
    }
    DiskBytes(services_.disk, channel).unread();
}

values::TextDescriptor ItemReader::read_item() {
    const Channel channel = current_channel();
    if (channel.device_code() != device_code::kDisk) return read_device_item();
    // The checks that every byte's read makes come out the same for every byte of an item on a disk
    // channel: reading an item selects, opens and closes nothing, and an input channel's mode stays
    // as it is. So they are made once, and the bytes come straight from the record.
    if (channel.mode() == channel_mode::kOutput) control::raise_error(control::error::kBadFileMode);
    RawItem raw(buffer_);
    const bool quoted = [&] {
        DiskBytes bytes(services_.disk, channel);
        if (values::short_roads::enabled()) {
            switch (bytes.take_plain_item(raw)) {
            case DiskBytes::Taken::Whole:
                return false;
            case DiskBytes::Taken::Started:
                return cut_rest(bytes, true, raw, false, bytes.read());
            case DiskBytes::Taken::None:
                break;
            }
        }
        return cut_item(bytes, true, raw);
    }();
    raw.finish();
    return item_text(area_, buffer_, raw.length(), quoted);
}

// The end test is false: the next byte is a blank or the item's first. Selecting finds the channel at
// the front of the list. The read takes the plain item from the buffer, with no record read, into
// the item buffer; item_text then trims its blanks and makes the temporary, which assign_text hands
// to target. So the short road puts the trimmed bytes into target's block at once and leaves the
// item buffer, the channel and the selection as the three leave them. An item that begins with a tab
// is left to parse_text_item's way, and every other state to the general road.
bool ItemReader::load_plain_item(std::uint16_t number, values::TextDescriptor target) {
    return load_plain_items(number, target, 1) == 1;
}

// The channel, its mode and the selection stay the same from one item to the next, so they are looked
// at once; the items follow one another in the record, and their blocks one another in the free block
// at the search start, as one run of the string area's. The run of blocks asks for each item in turn,
// which is cut from a copy of the record's bytes closed by end marks (MarkedRecord), and stops where
// there is none or its block would not be taken. Each item's raw bytes would go to the
// item buffer as reading it puts them there, each over the one before, so that the buffer ends as
// after the last with the bytes of longer ones before still behind its zero byte: they are put there
// once, at the end, from the last item back, each only where no later one writes. The channel's bytes
// left are stored once, at the end.
std::size_t ItemReader::load_plain_items(std::uint16_t number, values::TextDescriptor first,
                                         std::size_t slots) {
    std::optional<Channel> found = table_.front_channel(number);
    if (!values::short_roads::enabled() || !found || found->device_code() != device_code::kDisk ||
        found->mode() != channel_mode::kInput)
        return 0;
    Channel& channel = *found;
    const std::uint8_t left = channel.bytes_left();
    const std::uint8_t fill = channel.buffer_fill();
    const MarkedRecord marked(channel.record_buffer(), fill);
    const std::uint8_t* const bytes = marked.bytes();
    // Every item takes two bytes at least: its first and the comma or carriage return after it.
    constexpr std::size_t kMostItems = platform::kRecordSize / 2;
    std::array<std::uint8_t, kMostItems> starts;      // an item's first byte
    std::array<std::uint8_t, kMostItems> raw_lengths; // the bytes that cutting it stores
    std::array<std::uint8_t, kMostItems> nexts;       // where the item after it begins
    const std::size_t most = std::min(slots, kMostItems);
    std::size_t longest = 0; // of the raw lengths
    std::size_t at = fill - left;
    values::NewBlockRun blocks(area_);
    const std::size_t loaded = blocks.assign_run(first, most, [&](std::size_t k) {
        MarkedRecord::Item item;
        if (!marked.item_at(at, item)) return std::span<const std::uint8_t>{};
        std::size_t end = item.end;
        while (bytes[end - 1] == kBlank) // the first byte is not a blank
            --end;
        starts[k] = static_cast<std::uint8_t>(item.first);
        raw_lengths[k] = static_cast<std::uint8_t>(item.end - item.first);
        longest = std::max(longest, item.end - item.first);
        nexts[k] = static_cast<std::uint8_t>(item.next);
        at = item.next;
        return std::span<const std::uint8_t>{bytes + item.first, bytes + end};
    });
    blocks.finish();
    if (loaded == 0) return 0;
    std::uint8_t* const raw = buffer_.bytes.data();
    std::size_t settled = 0; // the item buffer's bytes that a later item writes
    // Once they reach past the longest item, no item before writes anything that stays.
    for (std::size_t k = loaded; k-- > 0 && settled <= longest;) {
        const std::size_t length = raw_lengths[k];
        if (length < settled) continue;
        values::copy_entry_bytes(raw + settled, bytes + starts[k] + settled, length - settled);
        raw[length] = 0;
        settled = length + 1;
    }
    values::short_roads::note(values::short_roads::Road::LoaderRun);
    channel.set_bytes_left(static_cast<std::uint8_t>(fill - nexts[loaded - 1]));
    table_.select(channel);
    return loaded;
}

bool ItemReader::buffer_used_up(std::uint16_t number) {
    const std::optional<Channel> found = table_.front_channel(number);
    return found && found->device_code() == device_code::kDisk && found->mode() == channel_mode::kInput &&
           found->bytes_left() == 0;
}

values::TextDescriptor ItemReader::read_device_item() {
    RawItem raw(buffer_);
    DriverBytes bytes(*this);
    const bool quoted = cut_item(bytes, false, raw);
    raw.finish();
    return item_text(area_, buffer_, raw.length(), quoted);
}

} // namespace channels
