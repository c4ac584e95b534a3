// The data area: one 64 KB byte array addressed by 16-bit offsets that holds the system's variables,
// the job's variables and tables, the constants, the string area and the stack. Words are stored
// low byte first. Its size S comes from the memory block and is at most 65,536.
#pragma once

#include "platform/pc/fresh_memory.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace values {

using Offset = std::uint16_t;

namespace layout {
inline constexpr Offset kSystemVariables = 0x0000;
inline constexpr Offset kTemporaryPool = 0x0100; // 15 descriptors of 4 bytes
inline constexpr Offset kSharedEmpty = 0x0140;   // the one empty value, length 0, reference 0
inline constexpr Offset kJobVariables = 0x0900;
inline constexpr Offset kJobVariablesEnd = 0xB529; // last byte
inline constexpr Offset kScratch = 0xB52A;
inline constexpr Offset kConstants = 0xB540;
inline constexpr Offset kConstantsEnd = 0xB6BF; // last byte
inline constexpr Offset kStringBottom = 0xB6C0;
inline constexpr std::uint32_t kStackSize = 512;
inline constexpr std::uint32_t kStackReserve = 128;
inline constexpr int kPoolSize = 15;
// The smallest S the data area takes: a string area of its closing word alone. Smaller sizes are
// raised to it, and an odd S is taken one lower, so that the area's blocks stay on even offsets.
inline constexpr std::uint32_t kMinimumSize = kStringBottom + kStackSize + 2;
inline constexpr std::uint32_t kMaximumSize = 65536;
} // namespace layout

class DataArea {
  public:
    // size: S, the bytes the memory block gives (at most 65,536; see layout::kMinimumSize).
    explicit DataArea(std::uint32_t size = 65536);

    std::uint32_t size() const { return size_; }
    Offset string_top() const { return static_cast<Offset>(size_ - layout::kStackSize - 1); } // S - 513
    std::uint32_t stack_base() const { return size_ - layout::kStackSize; }                   // S - 512

    std::uint8_t byte(Offset at) const { return bytes_[at]; }
    void set_byte(Offset at, std::uint8_t value) { bytes_[at] = value; }
    // One 16-bit access where the host is little-endian too: these sit in the sort's inner loop.
    std::uint16_t word(Offset at) const {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint16_t value;
            std::memcpy(&value, bytes_.data() + at, sizeof value);
            return value;
        }
        return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1u] << 8));
    }
    void set_word(Offset at, std::uint16_t value) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes_.data() + at, &value, sizeof value);
            return;
        }
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1u] = static_cast<std::uint8_t>(value >> 8);
    }
    // A descriptor's two words, the first in the low half, read or written at once; the second word
    // of one at the very top wraps round to the bottom as a word access does.
    std::uint32_t double_word(Offset at) const {
        if (std::endian::native != std::endian::little || at > 0xFFFC)
            return word(at) | (std::uint32_t{word(static_cast<Offset>(at + 2))} << 16);
        std::uint32_t value;
        std::memcpy(&value, bytes_.data() + at, sizeof value);
        return value;
    }
    void set_double_word(Offset at, std::uint32_t value) {
        if (std::endian::native != std::endian::little || at > 0xFFFC) {
            set_word(at, static_cast<std::uint16_t>(value));
            set_word(static_cast<Offset>(at + 2), static_cast<std::uint16_t>(value >> 16));
            return;
        }
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    std::uint8_t* at(Offset offset) { return bytes_.data() + offset; }
    const std::uint8_t* at(Offset offset) const { return bytes_.data() + offset; }
    // A large span in fresh memory is zeroed without touching its pages (see fresh_memory.h).
    void zero(Offset first, Offset last) { platform::zero_bytes(bytes_.data() + first, last - first + 1u); }

  private:
    std::uint32_t size_;
    // Two spare bytes so a word at 0xFFFF stays inside. Zeroed by the constructor.
    std::array<std::uint8_t, 65536 + 2> bytes_;
};

// Copies n bytes between places of the data area that do not overlap (a free block and a used one);
// the few bytes of a marquee piece go in two overlapping moves of fixed size rather than through a
// call.
inline void copy_apart(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// copy_apart for the bytes of an entry or a line: the one to three bytes of the shortest entries go in
// three moves that overlap where they must, without a loop.
inline void copy_entry_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n == 0 || n >= 4) {
        copy_apart(to, from, n);
        return;
    }
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
}

} // namespace values
