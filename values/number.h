// Number: the 4-byte single-precision value of every counter, index and bound. Bytes 0-2 hold the
// mantissa (bit 7 of byte 2 the sign, the leading 1 not stored), byte 3 the exponent with bias 129
// for the form 1.m (exponent 0 = the value 0). Results are rounded to 24 bits, ties to even.
#pragma once

#include "values/data_area.h"

#include <array>
#include <cstdint>

namespace values {

struct Number {
    std::array<std::uint8_t, 4> bytes{};
    bool operator==(const Number&) const = default; // byte identity, not numeric equality
};

Number add_numbers(Number a, Number b);      // raises 6 when the magnitude reaches 2^127
Number subtract_numbers(Number a, Number b); // raises 6 likewise
Number multiply_numbers(Number a, Number b); // raises 6 likewise
int compare_numbers(Number a, Number b);     // -1 less, 0 equal, 1 greater
Number number_from_integer(std::int16_t i);
std::int16_t round_to_integer(Number x); // halves away from zero; raises 6 outside -32768..32767

// For tests and constants: the exact value as a double, and the Number nearest to a double.
double number_value(Number x);
Number number_from_double(double value);

inline Number load_number(const DataArea& data, Offset at) {
    return Number{{data.byte(at), data.byte(static_cast<Offset>(at + 1)),
                   data.byte(static_cast<Offset>(at + 2)), data.byte(static_cast<Offset>(at + 3))}};
}
inline void store_number(DataArea& data, Offset at, Number x) {
    for (int i = 0; i < 4; ++i)
        data.set_byte(static_cast<Offset>(at + i), x.bytes[i]);
}

} // namespace values
