// The plain form of items in a record: the bytes that cutting an item only stores, how many of them
// follow one another, an item that the record buffer holds whole and unquoted, which the item reader
// takes at once, and a marked copy of a record in which the loader finds such items. Positions count
// from 0 at the byte given.
#pragma once

#include "channels/disk_file.h"
#include "platform/pc/disk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace channels {

namespace item_bytes {
inline constexpr std::uint8_t kBlank = 0x20;
inline constexpr std::uint8_t kQuote = 0x22;
inline constexpr std::uint8_t kComma = 0x2C;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::size_t kMaxItem = 255; // raw characters of one item
} // namespace item_bytes

// The bytes that the item reader's step for one byte only stores: bit 0 for an unquoted item (all
// but the line ends, the comma, the zero byte), bit 1 inside quotes (all but the quote and the zero
// byte). The end mark is neither: reading it ends the data.
inline constexpr std::array<std::uint8_t, 256> kPlainBytes = [] {
    using namespace item_bytes;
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

// The bytes with which an item's plain form begins at once (MarkedRecord): plain outside quotes, and
// neither the quote, the blank (passed over first) nor the tab (which the short road leaves alone).
inline constexpr std::array<bool, 256> kPlainStarts = [] {
    using namespace item_bytes;
    std::array<bool, 256> starts{};
    for (int byte = 0; byte < 256; ++byte)
        starts[static_cast<std::size_t>(byte)] = (kPlainBytes[static_cast<std::size_t>(byte)] & 1) != 0 &&
                                                 byte != kQuote && byte != kBlank && byte != kTab;
    return starts;
}();

// The word test of the scans below, eight bytes of a little-endian word at a time: a flag in the top
// bit of each byte that lies below the blank or is `other` (the comma outside quotes, the quote
// inside), a set that holds every byte that is not plain. The lowest flag marks the first such byte
// exactly; flags above it may be false.
inline std::uint64_t plain_candidates(std::uint64_t word, std::uint8_t other) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const std::uint64_t below_blank = (word - kOnes * item_bytes::kBlank) & ~word & kHigh;
    const std::uint64_t same = word ^ (kOnes * other);
    return below_blank | ((same - kOnes) & ~same & kHigh);
}

// How many of the bytes that follow are plain (kPlainBytes, bit `kind`). Every byte of an item is
// scanned, so where the host's words are little-endian eight are looked at a time: a word goes by
// whole when plain_candidates flags none of its bytes, and from the first it flags the bytes are
// looked up one by one again.
inline std::size_t plain_run(const std::uint8_t* from, std::size_t available, std::uint8_t kind) {
    using namespace item_bytes;
    // Most items end within a few bytes: those are looked up one by one from the start.
    const std::size_t short_part = std::min<std::size_t>(available, 3);
    std::size_t count = 0;
    while (count < short_part && (kPlainBytes[from[count]] & kind) != 0)
        ++count;
    if (count < short_part) return count;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint8_t other = kind == 1 ? kComma : kQuote;
        for (; count + sizeof(std::uint64_t) <= available; count += sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, from + count, sizeof word);
            const std::uint64_t candidates = plain_candidates(word, other);
            if (candidates != 0) {
                count += static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
                break;
            }
        }
    }
    while (count < available && (kPlainBytes[from[count]] & kind) != 0)
        ++count;
    return count;
}

// An item that the record buffer holds whole in its usual form, from the next byte on: blanks, a
// first byte that is plain outside quotes and not a quote, plain bytes, and an end that cutting the
// item meets inside the buffer: a comma, or a carriage return and a byte after it that is not the end
// mark (a line feed goes with them, another byte stays for the next item). Cutting stores the bytes
// from first to end and consumes taken bytes; a record is shorter than an item's 255 characters, so
// the cut-off cannot come first.
struct PlainItem {
    std::size_t first, end, taken;
};
// Such an item from the next byte on, and also the start of an item whose plain bytes run on to the
// buffer's end, which cutting stores before it reads the next record: its first and end (the
// buffer's end) with taken 0.
inline std::optional<PlainItem> plain_item_or_start_at(const std::uint8_t* from, std::size_t available) {
    using namespace item_bytes;
    static_assert(platform::kRecordSize < kMaxItem, "an item within one record is never cut off");
    std::size_t first = 0;
    while (first < available && from[first] == kBlank)
        ++first;
    if (first == available || (kPlainBytes[from[first]] & 1) == 0 || from[first] == kQuote)
        return std::nullopt;
    const std::size_t end = first + 1 + plain_run(from + first + 1, available - first - 1, 1);
    if (end == available) return PlainItem{first, end, 0};
    if (from[end] == kComma) return PlainItem{first, end, end + 1};
    if (from[end] == kCarriageReturn && end + 1 < available && from[end + 1] != kEndMark)
        return PlainItem{first, end, from[end + 1] == kLineFeed ? end + 2 : end + 1};
    return std::nullopt;
}

// A copy of a record buffer closed by end marks after the bytes it holds. In the copy the items'
// plain form is found with no test of the buffer's end at every byte: the first end mark after the
// bytes stands where the buffer ends, and no item ends at an end mark, as none ends at the buffer's
// end. Positions count from 0 at the buffer's first byte, as in the buffer.
class MarkedRecord {
  public:
    // The whole buffer is copied, a move of fixed size; fill: the bytes it holds.
    MarkedRecord(const std::uint8_t* record, std::size_t fill) {
        assert(fill <= platform::kRecordSize && "a record buffer's bytes");
        std::memcpy(bytes_.data(), record, platform::kRecordSize);
        std::memset(bytes_.data() + fill, kEndMark, kMarks);
    }
    const std::uint8_t* bytes() const { return bytes_.data(); }

    // The item from at on that plain_item_or_start_at finds whole at the same byte of the buffer,
    // where it begins with no tab: its first byte, its end and where the next item begins, as places
    // of the copy. False where there is none.
    struct Item {
        std::size_t first, end, next;
    };
    bool item_at(std::size_t at, Item& item) const {
        using namespace item_bytes;
        std::size_t first = at;
        if (!kPlainStarts[bytes_[first]]) {
            while (bytes_[first] == kBlank)
                ++first;
            if (!kPlainStarts[bytes_[first]]) return false;
        }
        // Most entries are a few bytes: the two after the first are looked at before a word is.
        std::size_t end = first + 1;
        if ((kPlainBytes[bytes_[end]] & 1) != 0 && (kPlainBytes[bytes_[++end]] & 1) != 0)
            end = plain_end(end + 1);
        if (bytes_[end] == kComma) {
            item = {first, end, end + 1};
            return true;
        }
        if (bytes_[end] == kCarriageReturn && bytes_[end + 1] != kEndMark) {
            item = {first, end, bytes_[end + 1] == kLineFeed ? end + 2 : end + 1};
            return true;
        }
        return false;
    }

  private:
    // Enough marks that a word read at the first of them stays in the copy.
    static constexpr std::size_t kMarks = sizeof(std::uint64_t);

    // The first byte from at on that is not plain outside quotes; an end mark at the latest. Where the
    // host's words are little-endian eight bytes are looked at a time as plain_run looks at them.
    std::size_t plain_end(std::size_t at) const {
        if constexpr (std::endian::native == std::endian::little) {
            for (;;) {
                std::uint64_t word;
                std::memcpy(&word, bytes_.data() + at, sizeof word);
                const std::uint64_t candidates = plain_candidates(word, item_bytes::kComma);
                if (candidates == 0) {
                    at += sizeof word;
                    continue;
                }
                at += static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
                if ((kPlainBytes[bytes_[at]] & 1) == 0) return at;
                ++at; // a plain byte below the blank, such as a tab
            }
        } else {
            while ((kPlainBytes[bytes_[at]] & 1) != 0)
                ++at;
            return at;
        }
    }

    std::array<std::uint8_t, platform::kRecordSize + kMarks> bytes_;
};

} // namespace channels
