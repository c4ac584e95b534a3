#include "channels/item_reader.h"

#include "channels/device_driver.h"
#include "channels/disk_file.h"
#include "console/key_wait.h"
#include "console/text_screen.h"
#include "control/failure.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace channels {
namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kTab = 0x09;
constexpr std::size_t kMaxItem = 255;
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

// The bytes that the item reader's step for one byte only stores: bit 0 for an unquoted item (all
// but the line ends, the comma, the zero byte), bit 1 inside quotes (all but the quote and the zero
// byte). The end mark is neither: reading it ends the data.
constexpr std::array<std::uint8_t, 256> kPlain = [] {
    std::array<std::uint8_t, 256> plain{};
    for (int byte = 0; byte < 256; ++byte) {
        const bool special = byte == 0 || byte == kEndMark;
        const bool unquoted = !special && byte != kCarriageReturn && byte != kLineFeed && byte != kComma;
        const bool quoted = !special && byte != kQuote;
        plain[static_cast<std::size_t>(byte)] =
            static_cast<std::uint8_t>((unquoted ? 1 : 0) | (quoted ? 2 : 0));
    }
    return plain;
}();

// How many of the bytes that follow are plain (kPlain, bit `kind`). Every byte of an item is scanned,
// so where the host's words are little-endian eight are looked at a time: a word goes by whole when
// none of its bytes lies below the blank or is the comma (outside quotes) or the quote (inside), a
// set that holds every byte that is not plain; at the first byte of that set, which the lowest flag
// of the word's tests marks exactly, the bytes are looked up one by one again.
inline std::size_t plain_run(const std::uint8_t* from, std::size_t available, std::uint8_t kind) {
    // Short items end within two words: their bytes are looked up one by one from the start.
    const std::size_t short_part = std::min<std::size_t>(available, 16);
    std::size_t count = 0;
    while (count < short_part && (kPlain[from[count]] & kind) != 0)
        ++count;
    if (count < short_part) return count;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHigh = 0x8080808080808080;
        const std::uint64_t other = kOnes * (kind == 1 ? kComma : kQuote);
        for (; count + sizeof(std::uint64_t) <= available; count += sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, from + count, sizeof word);
            const std::uint64_t below_blank = (word - kOnes * kBlank) & ~word & kHigh;
            const std::uint64_t same = word ^ other;
            const std::uint64_t candidates = below_blank | ((same - kOnes) & ~same & kHigh);
            if (candidates != 0) {
                count += static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
                break;
            }
        }
    }
    while (count < available && (kPlain[from[count]] & kind) != 0)
        ++count;
    return count;
}

// An item that the record buffer holds whole in its usual form, from the next byte on: blanks, a
// first byte that is plain outside quotes and not a quote, plain bytes, and an end that cut_item meets
// inside the buffer: a comma, or a carriage return and a byte after it that is not the end mark (a
// line feed goes with them, another byte stays for the next item). cut_item stores the bytes from
// first to end and consumes taken bytes; a record is shorter than an item's 255 characters, so the
// cut-off cannot come first.
struct PlainItem {
    std::size_t first, end, taken;
};
inline std::optional<PlainItem> plain_item_at(const std::uint8_t* from, std::size_t available) {
    static_assert(platform::kRecordSize < kMaxItem, "an item within one record is never cut off");
    std::size_t first = 0;
    while (first < available && from[first] == kBlank)
        ++first;
    if (first == available || (kPlain[from[first]] & 1) == 0 || from[first] == kQuote) return std::nullopt;
    const std::size_t end = first + 1 + plain_run(from + first + 1, available - first - 1, 1);
    if (end == available) return std::nullopt;
    if (from[end] == kComma) return PlainItem{first, end, end + 1};
    if (from[end] == kCarriageReturn && end + 1 < available && from[end + 1] != kEndMark)
        return PlainItem{first, end, from[end + 1] == kLineFeed ? end + 2 : end + 1};
    return std::nullopt;
}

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
    // Stores the plain bytes (kPlain, bit `kind`) that follow in the record buffer, up to the item's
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

    // Takes the next item whole when the buffer holds it in its plain form (plain_item_at): cut_item
    // would store these same bytes and leave the same bytes left. Otherwise nothing is taken.
    bool take_plain_item(RawItem& raw) {
        const std::uint8_t* from = record_ + (fill_ - left_);
        const std::optional<PlainItem> item = plain_item_at(from, left_);
        if (!item) return false;
        values::copy_apart(raw.next(), from + item->first, item->end - item->first);
        raw.stored(item->end - item->first);
        left_ = static_cast<std::uint8_t>(left_ - item->taken);
        return true;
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

// Cuts the raw characters of the next item out of the source's bytes; true when the item is quoted.
// A line end on a disk file may be a carriage return and a line feed; on a device the carriage
// return alone ends the item.
template <typename Source> bool cut_item(Source& source, bool disk, RawItem& raw) {
    int byte = source.read();
    while (byte == kBlank)
        byte = source.read();
    if (byte == kEnd) control::raise_error(control::error::InputPastEnd);

    const auto line_end = [&] {
        if (!disk) return;
        const int next = source.read();
        if (next != kEnd && next != kLineFeed) source.unread();
    };
    const bool quoted = byte == kQuote;
    const std::uint8_t plain_kind = quoted ? 2 : 1;
    if (quoted) {
        raw.store(kQuote);
        byte = source.read();
    }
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
    if (channel.mode() == channel_mode::Output) control::raise_error(control::error::BadFileMode);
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
    if (channel.device_code() != device_code::Disk) return read_device_item();
    // The checks that every byte's read makes come out the same for every byte of an item on a disk
    // channel: reading an item selects, opens and closes nothing, and an input channel's mode stays
    // as it is. So they are made once, and the bytes come straight from the record.
    if (channel.mode() == channel_mode::Output) control::raise_error(control::error::BadFileMode);
    RawItem raw(buffer_);
    const bool quoted = [&] {
        DiskBytes bytes(services_.disk, channel);
        if (bytes.take_plain_item(raw)) return false;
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
    std::optional<Channel> found = table_.front_channel(number);
    if (!found || found->device_code() != device_code::Disk || found->mode() != channel_mode::Input)
        return false;
    Channel& channel = *found;
    const std::uint8_t fill = channel.buffer_fill();
    const std::uint8_t left = channel.bytes_left();
    if (fill == 0 || left == 0) return false;
    const std::uint8_t* from = channel.record_buffer() + (fill - left);
    const std::optional<PlainItem> item = plain_item_at(from, left);
    if (!item || from[item->first] == kTab) return false;
    const std::uint8_t* first = from + item->first;
    const std::uint8_t* end = from + item->end;
    while (end[-1] == kBlank) // the first byte is not a blank
        --end;
    if (!values::assign_new_text(area_, target, {first, end})) return false;
    const std::size_t raw_length = item->end - item->first;
    values::copy_entry_bytes(buffer_.bytes.data(), first, raw_length);
    buffer_.bytes[raw_length] = 0;
    channel.set_bytes_left(static_cast<std::uint8_t>(left - item->taken));
    table_.select(channel);
    return true;
}

values::TextDescriptor ItemReader::read_device_item() {
    RawItem raw(buffer_);
    DriverBytes bytes(*this);
    const bool quoted = cut_item(bytes, false, raw);
    raw.finish();
    return item_text(area_, buffer_, raw.length(), quoted);
}

} // namespace channels
