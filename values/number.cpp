#include "values/number.h"

#include "control/failure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace values {
namespace {

constexpr int Bias = 152; // value = the 24-bit mantissa (leading 1 included) x 2^(exponent - 152)
constexpr std::uint32_t LeadingOne = 0x800000;
constexpr int MantissaBits = 24;
constexpr int MaxExponent = 255;

struct Parts {
    bool negative;
    int exponent;           // 0 for the value 0
    std::uint32_t mantissa; // 24 bits with the leading 1
};

bool is_zero(Number x) {
    return x.bytes[3] == 0;
}
bool is_negative(Number x) {
    return (x.bytes[2] & 0x80) != 0;
}

Parts unpack(Number x) {
    const std::uint32_t stored = x.bytes[0] | (x.bytes[1] << 8) | ((x.bytes[2] & 0x7Fu) << 16);
    return Parts{is_negative(x), x.bytes[3], stored | LeadingOne};
}

Number pack(bool negative, int exponent, std::uint32_t mantissa) {
    return Number{{static_cast<std::uint8_t>(mantissa), static_cast<std::uint8_t>(mantissa >> 8),
                   static_cast<std::uint8_t>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0)),
                   static_cast<std::uint8_t>(exponent)}};
}

// The Number nearest to +-magnitude x 2^scale, all bits below the 24 kept taking part in the rounding
// (ties to even). An exponent below 1 before rounding gives 0; one above 255 after it overflows.
Number round_result(bool negative, std::uint64_t magnitude, int scale) {
    if (magnitude == 0) return Number{};
    const int length = std::bit_width(magnitude);
    int exponent = scale + length - MantissaBits + Bias;
    if (exponent < 1) return Number{};
    std::uint64_t kept = 0;
    if (length > MantissaBits) {
        const int drop = length - MantissaBits;
        kept = magnitude >> drop;
        const std::uint64_t rest = magnitude & ((std::uint64_t{1} << drop) - 1);
        const std::uint64_t half = std::uint64_t{1} << (drop - 1);
        if (rest > half || (rest == half && (kept & 1u) != 0)) ++kept;
        if (kept == (std::uint64_t{1} << MantissaBits)) {
            kept >>= 1;
            ++exponent;
        }
    } else {
        kept = magnitude << (MantissaBits - length);
    }
    if (exponent > MaxExponent) control::raise_error(control::error::Overflow);
    return pack(negative, exponent, static_cast<std::uint32_t>(kept));
}

// The whole number a non-zero Number holds, when it is one below 2^24 in magnitude: every counter
// of the job is, and their sums are then exact, so they need no rounding.
bool small_whole(Number x, std::int32_t& value) {
    const int exponent = x.bytes[3];
    if (exponent < Bias - MantissaBits + 1 || exponent > Bias) return false;
    const Parts p = unpack(x);
    const int fraction_bits = Bias - exponent;
    if ((p.mantissa & ((std::uint32_t{1} << fraction_bits) - 1)) != 0) return false;
    const auto whole = static_cast<std::int32_t>(p.mantissa >> fraction_bits);
    value = p.negative ? -whole : whole;
    return true;
}

// The exact Number of a whole number below 2^24 in magnitude.
Number from_small_whole(std::int32_t value) {
    if (value == 0) return Number{};
    const bool negative = value < 0;
    const auto magnitude = static_cast<std::uint32_t>(negative ? -value : value);
    const int length = std::bit_width(magnitude);
    return pack(negative, Bias - MantissaBits + length, magnitude << (MantissaBits - length));
}

constexpr std::int32_t SmallLimit = std::int32_t{1} << MantissaBits;

} // namespace

Number add_numbers(Number a, Number b) {
    if (is_zero(b)) return a;
    if (is_zero(a)) return b;
    std::int32_t x_whole = 0;
    std::int32_t y_whole = 0;
    if (small_whole(a, x_whole) && small_whole(b, y_whole)) {
        const std::int32_t sum = x_whole + y_whole;
        if (sum > -SmallLimit && sum < SmallLimit) return from_small_whole(sum);
    }
    const Parts x = unpack(a);
    const Parts y = unpack(b);
    if (x.exponent - y.exponent > MantissaBits) return a;
    if (y.exponent - x.exponent > MantissaBits) return b;
    // Both on the scale of the smaller exponent: at most 48 bits each, so the sum is exact.
    const int low = std::min(x.exponent, y.exponent);
    const std::uint64_t mx = std::uint64_t{x.mantissa} << (x.exponent - low);
    const std::uint64_t my = std::uint64_t{y.mantissa} << (y.exponent - low);
    const int scale = low - Bias;
    if (x.negative == y.negative) return round_result(x.negative, mx + my, scale);
    if (mx == my) return Number{};
    return mx > my ? round_result(x.negative, mx - my, scale) : round_result(y.negative, my - mx, scale);
}

Number subtract_numbers(Number a, Number b) {
    b.bytes[2] ^= 0x80;
    return add_numbers(a, b);
}

Number multiply_numbers(Number a, Number b) {
    if (is_zero(a) || is_zero(b)) return Number{};
    const Parts x = unpack(a);
    const Parts y = unpack(b);
    return round_result(x.negative != y.negative, std::uint64_t{x.mantissa} * y.mantissa,
                        (x.exponent - Bias) + (y.exponent - Bias));
}

int compare_numbers(Number a, Number b) {
    if (is_zero(a) && is_zero(b)) return 0;
    if (is_zero(a)) return is_negative(b) ? 1 : -1;
    if (is_zero(b)) return is_negative(a) ? -1 : 1;
    if (is_negative(a) != is_negative(b)) return is_negative(a) ? -1 : 1;
    const Parts x = unpack(a);
    const Parts y = unpack(b);
    const auto key = [](const Parts& p) { return (std::uint64_t(p.exponent) << 32) | p.mantissa; };
    const int magnitude = (key(x) > key(y)) - (key(x) < key(y));
    return x.negative ? -magnitude : magnitude;
}

Number number_from_integer(std::int16_t i) {
    return from_small_whole(i);
}

std::int16_t round_to_integer(Number x) {
    if (is_zero(x)) return 0;
    std::int32_t exact = 0;
    if (small_whole(x, exact) && exact >= -32768 && exact <= 32767) return static_cast<std::int16_t>(exact);
    const Parts p = unpack(x);
    if (p.exponent < Bias - MantissaBits) return 0; // below 0.5
    if (p.exponent >= Bias) control::raise_error(control::error::Overflow);
    const int shift = Bias - p.exponent; // 1..24: the fraction's bits
    std::int32_t whole = static_cast<std::int32_t>(p.mantissa >> shift);
    if (((p.mantissa >> (shift - 1)) & 1u) != 0) ++whole; // halves away from zero
    const std::int32_t value = p.negative ? -whole : whole;
    if (value < -32768 || value > 32767) control::raise_error(control::error::Overflow);
    return static_cast<std::int16_t>(value);
}

double number_value(Number x) {
    if (is_zero(x)) return 0.0;
    const Parts p = unpack(x);
    const double magnitude = std::ldexp(static_cast<double>(p.mantissa), p.exponent - Bias);
    return p.negative ? -magnitude : magnitude;
}

Number number_from_double(double value) {
    if (!std::isfinite(value)) control::raise_error(control::error::Overflow);
    if (value == 0.0) return Number{};
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    constexpr int DoubleBits = 53;
    const auto magnitude = static_cast<std::uint64_t>(std::ldexp(fraction, DoubleBits));
    return round_result(value < 0, magnitude, exponent - DoubleBits);
}

} // namespace values
