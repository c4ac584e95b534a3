#include "values/number.h"

#include "control/failure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace values {
namespace {

using number_detail::kBias;
using number_detail::kMantissaBits;
constexpr std::uint32_t kLeadingOne = 0x800000;
constexpr int kMaxExponent = 255;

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

// The leading 1 is put in even for exponent 0, so a zero would come out with a non-zero mantissa;
// callers must rule it out or go by the exponent.
Parts unpack(Number x) {
    const std::uint32_t stored = x.bytes[0] | (x.bytes[1] << 8) | ((x.bytes[2] & 0x7Fu) << 16);
    return Parts{is_negative(x), x.bytes[3], stored | kLeadingOne};
}

// The leading 1 is masked off to make room for the sign. The exponent must already be within
// 1..255, since the cast would silently cut it.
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
    int exponent = scale + length - kMantissaBits + kBias;
    if (exponent < 1) return Number{};
    std::uint64_t kept = 0;
    if (length > kMantissaBits) {
        const int drop = length - kMantissaBits;
        kept = magnitude >> drop;
        const std::uint64_t rest = magnitude & ((std::uint64_t{1} << drop) - 1);
        const std::uint64_t half = std::uint64_t{1} << (drop - 1);
        if (rest > half || (rest == half && (kept & 1u) != 0)) ++kept;
        if (kept == (std::uint64_t{1} << kMantissaBits)) {
            kept >>= 1;
            ++exponent;
        }
    } else {
        kept = magnitude << (kMantissaBits - length);
    }
    if (exponent > kMaxExponent) control::raise_error(control::error::kOverflow);
    return pack(negative, exponent, static_cast<std::uint32_t>(kept));
}

} // namespace

Number number_detail::add_rounded(Number a, Number b) {
    const Parts x = unpack(a);
    const Parts y = unpack(b);
    if (x.exponent - y.exponent > kMantissaBits) return a;
    if (y.exponent - x.exponent > kMantissaBits) return b;
    // Both on the scale of the smaller exponent: at most 48 bits each, so the sum is exact.
    const int low = std::min(x.exponent, y.exponent);
    const std::uint64_t mx = std::uint64_t{x.mantissa} << (x.exponent - low);
    const std::uint64_t my = std::uint64_t{y.mantissa} << (y.exponent - low);
    const int scale = low - kBias;
    if (x.negative == y.negative) return round_result(x.negative, mx + my, scale);
    if (mx == my) return Number{};
    return mx > my ? round_result(x.negative, mx - my, scale) : round_result(y.negative, my - mx, scale);
}

Number multiply_numbers(Number a, Number b) {
    if (is_zero(a) || is_zero(b)) return Number{};
    const Parts x = unpack(a);
    const Parts y = unpack(b);
    return round_result(x.negative != y.negative, std::uint64_t{x.mantissa} * y.mantissa,
                        (x.exponent - kBias) + (y.exponent - kBias));
}

int number_detail::compare_general(Number a, Number b) {
    // Zeros are settled first, so one with its sign bit set still equals a plain zero.
    if (is_zero(a) && is_zero(b)) return 0;
    if (is_zero(a)) return is_negative(b) ? 1 : -1;
    if (is_zero(b)) return is_negative(a) ? -1 : 1;
    if (is_negative(a) != is_negative(b)) return is_negative(a) ? -1 : 1;
    const Parts x = unpack(a);
    const Parts y = unpack(b);
    // The leading 1 is always present, so a larger exponent means a larger magnitude and the
    // mantissa only decides between equal exponents.
    const auto key = [](const Parts& p) { return (std::uint64_t(p.exponent) << 32) | p.mantissa; };
    const int magnitude = (key(x) > key(y)) - (key(x) < key(y));
    return x.negative ? -magnitude : magnitude;
}

std::int16_t number_detail::round_general(Number x) {
    const Parts p = unpack(x);
    if (p.exponent < kBias - kMantissaBits) return 0; // below 0.5
    if (p.exponent >= kBias) control::raise_error(control::error::kOverflow);
    const int shift = kBias - p.exponent; // 1..24: the fraction's bits
    std::int32_t whole = static_cast<std::int32_t>(p.mantissa >> shift);
    if (((p.mantissa >> (shift - 1)) & 1u) != 0) ++whole; // halves away from zero
    const std::int32_t value = p.negative ? -whole : whole;
    if (value < -32768 || value > 32767) control::raise_error(control::error::kOverflow);
    return static_cast<std::int16_t>(value);
}

double number_value(Number x) {
    if (is_zero(x)) return 0.0;
    const Parts p = unpack(x);
    const double magnitude = std::ldexp(static_cast<double>(p.mantissa), p.exponent - kBias);
    return p.negative ? -magnitude : magnitude;
}

Number number_from_double(double value) {
    if (!std::isfinite(value)) control::raise_error(control::error::kOverflow);
    if (value == 0.0) return Number{};
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    constexpr int kDoubleBits = 53;
    const auto magnitude = static_cast<std::uint64_t>(std::ldexp(fraction, kDoubleBits));
    return round_result(value < 0, magnitude, exponent - kDoubleBits);
}

} // namespace values
