// Number: the 4-byte single-precision value of every counter, index and bound. Bytes 0-2 hold the
// mantissa (bit 7 of byte 2 the sign, the leading 1 not stored), byte 3 the exponent with bias 129
// for the form 1.m (exponent 0 = the value 0). Results are rounded to 24 bits, ties to even.
#pragma once

#include "values/data_area.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace values {

struct Number {
    std::array<std::uint8_t, 4> bytes{};
    bool operator==(const Number&) const = default; // byte identity, not numeric equality
};

// The general forms, for values that are not small whole numbers.
namespace number_detail {
Number add_rounded(Number a, Number b);
int compare_general(Number a, Number b);
std::int16_t round_general(Number x);

inline constexpr int kBias = 152; // value = the 24-bit mantissa (leading 1 included) x 2^(exponent - 152)
inline constexpr int kMantissaBits = 24;
inline constexpr std::int32_t kSmallLimit = std::int32_t{1} << kMantissaBits;

// The four bytes as one word, low byte first (bit 23 the sign, bits 24-31 the exponent).
inline std::uint32_t word_of(Number x) {
    if constexpr (std::endian::native == std::endian::little) return std::bit_cast<std::uint32_t>(x.bytes);
    return x.bytes[0] | (x.bytes[1] << 8) | (x.bytes[2] << 16) | (std::uint32_t{x.bytes[3]} << 24);
}
inline Number number_of(std::uint32_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return Number{std::bit_cast<std::array<std::uint8_t, 4>>(word)};
    return Number{{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                   static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)}};
}

// The whole number a non-zero Number holds, when it is one below 2^24 in magnitude: every counter
// of the job is, and their sums are then exact, so they need no rounding.
inline bool small_whole(Number x, std::int32_t& value) {
    const std::uint32_t word = word_of(x);
    const int exponent = static_cast<int>(word >> 24);
    if (exponent < kBias - kMantissaBits + 1 || exponent > kBias) return false;
    const std::uint32_t mantissa = (word & 0x7FFFFFu) | 0x800000u;
    const int fraction_bits = kBias - exponent;
    if ((mantissa & ((std::uint32_t{1} << fraction_bits) - 1)) != 0) return false;
    const auto whole = static_cast<std::int32_t>(mantissa >> fraction_bits);
    value = (word & 0x800000u) != 0 ? -whole : whole;
    return true;
}

// The exact Number of a whole number below 2^24 in magnitude.
inline Number from_small_whole(std::int32_t value) {
    if (value == 0) return Number{};
    const bool negative = value < 0;
    const auto magnitude = static_cast<std::uint32_t>(negative ? -value : value);
    const int length = std::bit_width(magnitude);
    const std::uint32_t mantissa = magnitude << (kMantissaBits - length);
    return number_of((static_cast<std::uint32_t>(kBias - kMantissaBits + length) << 24) |
                     (mantissa & 0x7FFFFFu) | (negative ? 0x800000u : 0u));
}
} // namespace number_detail

// Inline, so that the counters' whole-number arithmetic folds into its callers; the rest is general.
inline Number add_numbers(Number a, Number b) { // raises error::kOverflow when the magnitude reaches 2^127
    if (b.bytes[3] == 0) return a;
    if (a.bytes[3] == 0) return b;
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (number_detail::small_whole(a, x) && number_detail::small_whole(b, y)) {
        const std::int32_t sum = x + y;
        if (sum > -number_detail::kSmallLimit && sum < number_detail::kSmallLimit)
            return number_detail::from_small_whole(sum);
    }
    return number_detail::add_rounded(a, b);
}
inline Number subtract_numbers(Number a, Number b) { // raises error::kOverflow likewise
    b.bytes[2] ^= 0x80;
    return add_numbers(a, b);
}
Number multiply_numbers(Number a, Number b);     // raises error::kOverflow likewise
inline int compare_numbers(Number a, Number b) { // -1 less, 0 equal, 1 greater
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (number_detail::small_whole(a, x) && number_detail::small_whole(b, y)) return (x > y) - (x < y);
    return number_detail::compare_general(a, b);
}
// The whole number x holds, when it is one below 2^24 in magnitude: for callers that keep a counter
// as an integer while its arithmetic stays exact.
inline bool whole_number(Number x, std::int32_t& value) {
    if (x.bytes[3] == 0) {
        value = 0;
        return true;
    }
    return number_detail::small_whole(x, value);
}
inline Number number_from_integer(std::int16_t i) {
    return number_detail::from_small_whole(i);
}
// Halves away from zero; raises error::kOverflow outside -32768..32767.
inline std::int16_t round_to_integer(Number x) {
    if (x.bytes[3] == 0) return 0;
    std::int32_t exact = 0;
    if (number_detail::small_whole(x, exact) && exact >= -32768 && exact <= 32767)
        return static_cast<std::int16_t>(exact);
    return number_detail::round_general(x);
}

// For tests and constants: the exact value as a double, and the Number nearest to a double.
double number_value(Number x);
Number number_from_double(double value);

inline Number load_number(const DataArea& data, Offset at) {
    if (at <= 0xFFFC) {
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), data.at(at), 4);
        return Number{bytes};
    }
    return Number{{data.byte(at), data.byte(static_cast<Offset>(at + 1)),
                   data.byte(static_cast<Offset>(at + 2)), data.byte(static_cast<Offset>(at + 3))}};
}
inline void store_number(DataArea& data, Offset at, Number x) {
    if (at <= 0xFFFC) {
        std::memcpy(data.at(at), x.bytes.data(), 4);
        return;
    }
    for (int i = 0; i < 4; ++i)
        data.set_byte(static_cast<Offset>(at + i), x.bytes[i]);
}

} // namespace values
