#include "values/data_area.h"

#include <gtest/gtest.h>

namespace {

using values::DataArea;

TEST(DataArea, FullSizeLeavesTheStackAboveTheStringArea) {
    const DataArea data;
    EXPECT_EQ(data.size(), 65536u);
    EXPECT_EQ(data.string_top(), 0xFDFF);
    EXPECT_EQ(data.stack_base(), 0xFE00u);
    EXPECT_EQ(data.string_top() - values::layout::kStringBottom + 1, 18240);
}

// A smaller memory block shrinks the string area; sizes beyond the bounds are brought inside them.
TEST(DataArea, SizeFollowsTheMemoryBlock) {
    struct Case {
        std::uint32_t given, size;
    };
    const Case cases[] = {
        {60000, 60000},
        {60001, 60000},
        {100000, 65536},
        {0, values::layout::kMinimumSize},
        {values::layout::kMinimumSize, values::layout::kMinimumSize},
    };
    for (const Case& c : cases) {
        const DataArea data(c.given);
        EXPECT_EQ(data.size(), c.size) << c.given;
        EXPECT_EQ(data.string_top(), c.size - 513) << c.given;
    }
}

TEST(DataArea, WordsAreLowByteFirstAndStartZero) {
    DataArea data;
    EXPECT_EQ(data.word(0x0900), 0);
    data.set_word(0x0900, 0x1234);
    EXPECT_EQ(data.byte(0x0900), 0x34);
    EXPECT_EQ(data.byte(0x0901), 0x12);
    data.set_word(0xFFFF, 0xABCD); // the last word still lies inside
    EXPECT_EQ(data.word(0xFFFF), 0xABCD);
    data.zero(0x0900, 0x0901);
    EXPECT_EQ(data.word(0x0900), 0);
}

// A descriptor's two words at once are its two words one by one, at the top too, where the second
// wraps round to the bottom.
TEST(DataArea, DoubleWordsAreTwoWordsAndWrapAtTheTop) {
    DataArea data;
    for (const values::Offset at : {0x0900, 0xFFFB, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF}) {
        SCOPED_TRACE(at);
        data.set_double_word(static_cast<values::Offset>(at), 0x89ABCDEF);
        EXPECT_EQ(data.word(static_cast<values::Offset>(at)), 0xCDEF);
        EXPECT_EQ(data.word(static_cast<values::Offset>(at + 2)), 0x89AB);
        data.set_word(static_cast<values::Offset>(at), 0x1357);
        data.set_word(static_cast<values::Offset>(at + 2), 0x2468);
        EXPECT_EQ(data.double_word(static_cast<values::Offset>(at)), 0x24681357u);
    }
}

} // namespace
