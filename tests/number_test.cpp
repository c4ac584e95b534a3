#include "control/failure.h"
#include "tests/support/values_support.h"
#include "values/number.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using values::Number;

Number num(double v) {
    return values::number_from_double(v);
}
// The first three bytes hold the mantissa, lowest byte first, with the sign in the top bit of the
// third; the fourth is the exponent plus 128. The mantissa's leading 1 is implied. For 40 the
// bytes 0x20 and 0x86 give 0xA0 / 256 = 0.625, times 2^6.
Number bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return Number{{b0, b1, b2, b3}};
}

using test_support::failure_code;

// The byte layout: the values the job itself uses, and both ends of the integer range.
TEST(Number, ByteLayoutOfKnownValues) {
    struct Case {
        double value;
        Number expected;
    };
    const Case cases[] = {
        {1, bytes(0x00, 0x00, 0x00, 0x81)},
        {-1, bytes(0x00, 0x00, 0x80, 0x81)},
        {0.5, bytes(0x00, 0x00, 0x00, 0x80)},
        {2, bytes(0x00, 0x00, 0x00, 0x82)},
        {9, bytes(0x00, 0x00, 0x10, 0x84)},
        {40, bytes(0x00, 0x00, 0x20, 0x86)},
        {-32768, bytes(0x00, 0x00, 0x80, 0x90)},
        {32767, bytes(0x00, 0xFE, 0x7F, 0x8F)},
        {0, bytes(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(num(c.value), c.expected) << c.value;
        // Skips 0.5, which the cast to an integer would cut to 0.
        if (c.value == std::floor(c.value)) {
            EXPECT_EQ(values::number_from_integer(static_cast<std::int16_t>(c.value)), c.expected) << c.value;
        }
        EXPECT_EQ(values::number_value(c.expected), c.value);
    }
}

TEST(Number, EveryIntegerConvertsExactlyAndBack) {
    // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
    for (int i = -32768; i <= 32767; ++i) {
        const Number x = values::number_from_integer(static_cast<std::int16_t>(i));
        ASSERT_EQ(values::number_value(x), i);
        ASSERT_EQ(values::round_to_integer(x), i);
    }
}

// Sums on both sides of the 24-bit limit, cancellation, the exponent gap of 24 and beyond it.
TEST(Number, AdditionRoundsToTwentyFourBitsTiesToEven) {
    struct Case {
        double a, b, sum;
    };
    // From 2^24 on, neighbouring numbers lie 2 apart. 16777216 + 3 falls midway between 16777218
    // and 16777220 and goes to the latter, whose mantissa is even.
    const Case cases[] = {
        {16777216, 1, 16777216},
        {16777216, 3, 16777220},
        {16777216, 2, 16777218},
        {16777218, 1, 16777220}, // tie, odd mantissa goes up
        {1, std::ldexp(1, -24), 1},
        {1, std::ldexp(1, -24) + std::ldexp(1, -40), 1 + std::ldexp(1, -23)},
        {1, std::ldexp(1, -30), 1}, // gap above 24: the larger unchanged
        {1, -std::ldexp(1, -30), 1},
        {1, -std::ldexp(1, -24), 1 - std::ldexp(1, -24)},
        {5000, 1, 5001},
        {-1, 1, 0},
        {1, -3, -2},
        {-3, 1, -2},
        {0.75, -0.5, 0.25},
        {34.5, 0.5, 35},
        {40, -5.5, 34.5},
        {16777215, 1, 16777216},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values::add_numbers(num(c.a), num(c.b)), num(c.sum)) << c.a << " + " << c.b;
        EXPECT_EQ(values::add_numbers(num(c.b), num(c.a)), num(c.sum)) << c.b << " + " << c.a;
        // Subtracting the negated operand must give the same sum, which ties subtraction to the
        // same rounding.
        EXPECT_EQ(values::subtract_numbers(num(c.a), num(-c.b)), num(c.sum)) << c.a << " - " << -c.b;
    }
}

TEST(Number, ZeroOperandGivesTheOtherOperandsBytes) {
    const Number odd_zero = bytes(0x12, 0x34, 0xD6, 0x00); // exponent 0: zero whatever the rest holds
    const Number five = num(5);
    EXPECT_EQ(values::add_numbers(five, odd_zero), five);
    EXPECT_EQ(values::add_numbers(odd_zero, five), five);
    EXPECT_EQ(values::subtract_numbers(five, odd_zero), five);
    // With a zero on the left the other operand comes back with its sign turned, not unchanged.
    EXPECT_EQ(values::subtract_numbers(odd_zero, five), num(-5));
    EXPECT_EQ(values::multiply_numbers(odd_zero, five), num(0));
    EXPECT_EQ(values::subtract_numbers(five, five), num(0));
}

TEST(Number, Multiplication) {
    struct Case {
        double a, b, product;
    };
    // 16777215 squared is 2^48 - 2^25 + 1; numbers of that size lie 2^24 apart, so the final 1 is
    // lost.
    const Case cases[] = {
        {11, 0.5, 5.5},
        {16, 0.5, 8},
        {3, 3, 9},
        {-1, 1, -1},
        {-2, -2.5, 5},
        {4096, 4096, 16777216},
        {4097, 4097, 16785408}, // 16785409 has 25 bits: rounds to even
        {16777215, 16777215, 281474943156224},
        {std::ldexp(1, -100), std::ldexp(1, -28), std::ldexp(1, -128)}, // the smallest magnitude
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values::multiply_numbers(num(c.a), num(c.b)), num(c.product)) << c.a << " x " << c.b;
        EXPECT_EQ(values::multiply_numbers(num(c.b), num(c.a)), num(c.product)) << c.b << " x " << c.a;
    }
}

TEST(Number, TheTitleCentringColumns) {
    const Number half = num(0.5);
    const Number forty = values::number_from_integer(40);
    const auto column = [&](std::int16_t length) {
        return values::subtract_numbers(forty,
                                        values::multiply_numbers(values::number_from_integer(length), half));
    };
    EXPECT_EQ(values::number_value(column(11)), 34.5);
    EXPECT_EQ(values::round_to_integer(column(11)), 35);
    EXPECT_EQ(values::round_to_integer(column(16)), 32);
    // An odd length gives a column ending in one half, which rounds up, and 40 - length / 2 agrees
    // because integer division drops the half. Length 11 gives 34.5 and so 35, which is 40 - 5.
    for (std::int16_t length = 0; length <= 80; ++length)
        EXPECT_EQ(values::round_to_integer(column(length)), 40 - length / 2) << length;
}

TEST(Number, OverflowAndUnderflow) {
    const Number largest = bytes(0xFF, 0xFF, 0x7F, 0xFF);
    EXPECT_EQ(values::number_value(largest), std::ldexp(1.0 - std::ldexp(1, -24), 127));
    EXPECT_EQ(failure_code([&] { values::add_numbers(largest, largest); }), control::error::kOverflow);
    EXPECT_EQ(failure_code([&] { values::multiply_numbers(largest, num(2)); }), control::error::kOverflow);
    EXPECT_EQ(failure_code([&] { values::subtract_numbers(bytes(0xFF, 0xFF, 0xFF, 0xFF), largest); }),
              control::error::kOverflow);
    // Rounding up to 2^127 overflows as well.
    EXPECT_EQ(failure_code([&] { values::add_numbers(largest, num(std::ldexp(1, 102))); }),
              control::error::kOverflow);
    EXPECT_EQ(values::add_numbers(largest, num(std::ldexp(1, 101))), largest); // below half a unit

    const Number smallest = bytes(0, 0, 0, 0x01);
    EXPECT_EQ(values::number_value(smallest), std::ldexp(1, -128));
    EXPECT_EQ(values::multiply_numbers(smallest, num(0.5)), num(0));
    EXPECT_EQ(values::multiply_numbers(smallest, smallest), num(0));
    EXPECT_EQ(values::subtract_numbers(num(std::ldexp(1.5, -128)), smallest), num(0));
}

TEST(Number, Comparison) {
    // The operands are Numbers, not doubles, so that rows can hold zeros with leftover mantissa or
    // sign bits, which must still compare equal to plain zero.
    struct Case {
        Number a, b;
        int expected;
    };
    const Case cases[] = {
        {num(0), bytes(0, 0, 0x80, 0), 0},
        {bytes(1, 2, 3, 0), num(0), 0},
        {num(-1), num(0), -1},
        {num(0), num(0.5), -1},
        {num(-2), num(-1), -1},
        {num(1), num(-1), 1},
        {num(2), num(1), 1},
        {num(1.5), num(1.25), 1},
        {num(-1.5), num(-1.25), -1},
        {num(0), num(-0.001), 1},
        {num(5001), num(5001), 0},
        {num(16777216), num(16777215), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values::compare_numbers(c.a, c.b), c.expected);
        // Swapping the operands must turn the sign of the answer, and equal operands must stay at
        // 0.
        EXPECT_EQ(values::compare_numbers(c.b, c.a), -c.expected);
    }
}

TEST(Number, RoundToIntegerHalvesAwayFromZero) {
    struct Case {
        double x;
        int expected; // 0x10000 stands for Overflow
    };
    const Case cases[] = {
        {0.4, 0},           {0.5, 1},           {1.5, 2},
        {2.5, 3},           {34.5, 35},         {-0.4, 0},
        {-0.5, -1},         {-2.5, -3},         {32767.4, 32767},
        {32767.5, 0x10000}, {-32768.4, -32768}, {-32768.5, 0x10000},
        {-32768, -32768},   {0.49999997, 0},    {std::ldexp(1, -128), 0},
        {1e30, 0x10000},    {-1e30, 0x10000},   {5000.75, 5001},
    };
    for (const Case& c : cases) {
        if (c.expected == 0x10000)
            EXPECT_EQ(failure_code([&] { values::round_to_integer(num(c.x)); }), control::error::kOverflow)
                << c.x;
        else
            EXPECT_EQ(values::round_to_integer(num(c.x)), c.expected) << c.x;
    }
}

// Operands whose exponents lie at most 24 apart add exactly in a double (at most 49 bits), and a
// product of two 24-bit mantissas takes 48 bits; rounding that exact value once must give the result.
TEST(Number, RandomOperandsAgreeWithTheExactValueRoundedOnce) {
    // A fixed seed repeats the same operands on each run with the same library, so a failure can
    // be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> mantissa(0, 0x7FFFFF);
    // With the gap added, exponent bytes stay within 74 to 186. Neither sums nor products can then
    // overflow or underflow, and no operand is zero.
    std::uniform_int_distribution<int> exponent(100, 160);
    // Reaches past 24 on both sides, so that the branch returning the larger operand is tried too.
    std::uniform_int_distribution<int> gap(-26, 26);
    std::bernoulli_distribution sign;
    const auto make = [&](int e) {
        const std::uint32_t m = static_cast<std::uint32_t>(mantissa(random));
        return bytes(static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                     static_cast<std::uint8_t>((m >> 16) | (sign(random) ? 0x80 : 0)),
                     static_cast<std::uint8_t>(e));
    };
    for (int i = 0; i < 200000; ++i) {
        const int e = exponent(random);
        const Number a = make(e);
        const Number b = make(e + gap(random));
        const double x = values::number_value(a);
        const double y = values::number_value(b);
        const Number sum = values::add_numbers(a, b);
        // Beyond a gap of 24 the larger operand is expected unchanged, even where rounding the
        // exact sum would differ. For 1 - 1.5 x 2^-25 the gap is 25 and the result 1, though 1 -
        // 2^-24 is nearer.
        if (std::abs(a.bytes[3] - b.bytes[3]) > 24)
            ASSERT_EQ(sum, a.bytes[3] > b.bytes[3] ? a : b);
        else
            ASSERT_EQ(sum, num(x + y)) << x << " + " << y;
        ASSERT_EQ(values::multiply_numbers(a, b), num(x * y)) << x << " x " << y;
        // The two tests yield 1, 0 or -1, the same three answers compare_numbers gives.
        ASSERT_EQ(values::compare_numbers(a, b), (x > y) - (x < y));
    }
}

} // namespace
