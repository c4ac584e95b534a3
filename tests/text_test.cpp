#include "control/failure.h"
#include "tests/support/values_support.h"
#include "values/text.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using values::Offset;
using values::StringArea;
using values::TextDescriptor;

using test_support::variable;

using test_support::failure_code;

class TextTest : public ::testing::Test {
  protected:
    // The default size leaves ample room; a test that needs a tight area calls reset again with
    // its own size before storing anything.
    void SetUp() override { reset(65536); }
    void reset(std::uint32_t size) {
        data = std::make_unique<values::DataArea>(size);
        area = std::make_unique<StringArea>(*data);
        constants = std::make_unique<values::ConstantArea>(*data);
    }
    // An empty string yields the shared empty value rather than a temporary, so callers that count
    // temporaries must treat "" apart.
    TextDescriptor temporary(const std::string& s) { return test_support::make_text(*area, s); }
    // The text is first made as a temporary and then assigned, so no temporary is left over. The
    // returned descriptor stays usable when a compaction moves the block, because the area looks
    // the place up at each use.
    TextDescriptor set(int k, const std::string& s) {
        values::assign_text(*area, variable(k), temporary(s));
        return variable(k);
    }
    // The bytes are copied into a string of their own, so the result does not change when the area
    // later moves or frees the block.
    std::string value(TextDescriptor d) const {
        const auto bytes = area->bytes(d);
        return {bytes.begin(), bytes.end()};
    }
    // The word two bytes before a text's first byte holds the offset of the descriptor that owns
    // the block. This makes sense only for a text with a block: the shared empty value has
    // reference 0, and a constant has no block.
    Offset header(TextDescriptor d) const { return data->word(static_cast<Offset>(area->reference(d) - 2)); }

    // Members are destroyed in reverse order, so declaring the data area first keeps it alive
    // until the two objects built on it are gone.
    std::unique_ptr<values::DataArea> data;
    std::unique_ptr<StringArea> area;
    std::unique_ptr<values::ConstantArea> constants;
};

// Unsigned byte order with a proper prefix first.
TEST_F(TextTest, CompareTextOrder) {
    struct Case {
        std::string left, right;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "A", -1},
        {"A", "AB", -1},
        {"AB", "ABC", -1},
        {"ABC", "AB", 1},
        {"B", "AZZZ", 1},
        {"\xE9", "z", 1},
        {"Z", "a", -1},
        {"\x80", "\x7F", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {"TALVEN", "TALVEN", 0},
        {"ABD", "ABC", 1},
        {"A\x80", "A\x7F", 1}, // two bytes, the second deciding, unsigned
        {"AB", "AC", -1},
        {"AB", "AB", 0},
        {"A\x80x", "A\x7Fy", 1}, // longer texts, the second byte deciding, unsigned
        {"AZ", "ABC", 1},
        {"AB\x80", "AB\x7F", 1}, // the first two in common, the third deciding, unsigned
        {"ABCD", "ABC", 1},
        {std::string("A\0", 2), "A", 1},
    };
    const auto after = [](const std::string& a, const std::string& b) {
        return values::sorts_after(
            static_cast<std::uint16_t>(a.size()), reinterpret_cast<const std::uint8_t*>(a.data()),
            static_cast<std::uint16_t>(b.size()), reinterpret_cast<const std::uint8_t*>(b.data()));
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values::compare_text(*area, set(0, c.left), set(1, c.right)), c.expected)
            << '"' << c.left << "\" against \"" << c.right << '"';
        // The sort's scans ask only whether one sorts after the other, both ways round.
        EXPECT_EQ(after(c.left, c.right), c.expected > 0) << '"' << c.left << "\" after \"" << c.right << '"';
        EXPECT_EQ(after(c.right, c.left), c.expected < 0) << '"' << c.right << "\" after \"" << c.left << '"';
        EXPECT_EQ(values::compare_text(*area, temporary(c.right), temporary(c.left)), -c.expected);
        EXPECT_EQ(area->temporaries_alive(), 0) << "both temporaries consumed";
    }
}

TEST_F(TextTest, CompareTextWithConstantsAndTheSharedEmptyValue) {
    const TextDescriptor title = constants->add_text("TALVEN SORT");
    EXPECT_EQ(values::compare_text(*area, title, set(0, "TALVEN SORT")), 0);
    EXPECT_EQ(values::compare_text(*area, area->empty_text(), title), -1);
    EXPECT_EQ(values::compare_text(*area, variable(5), area->empty_text()), 0) << "a never-assigned variable";
    // One temporary stands on both sides here, so it must be given back once, not twice, for the
    // count to end at 0.
    const TextDescriptor t = temporary("X");
    EXPECT_EQ(values::compare_text(*area, t, t), 0);
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(TextTest, Pieces) {
    enum Kind { Left, Right, Middle };
    struct Case {
        Kind kind;
        std::string text;
        int start, count;
        std::string expected; // "!" for ErrorCode 5
    };
    const std::string title = "TALVEN SORT";
    const std::string working = "-TALVEN WORKING-";
    const Case cases[] = {
        {Left, title, 0, 0, ""},
        {Left, title, 0, 300, title},
        {Left, title, 0, 3, "TAL"},
        {Left, title, 0, -1, "!"},
        {Left, "", 0, 5, ""},
        {Right, title, 0, 11, title},
        {Right, title, 0, 10, "ALVEN SORT"},
        {Right, title, 0, 0, ""},
        {Right, title, 0, 300, title},
        {Right, title, 0, -1, "!"},
        {Middle, working, 16, 1, "-"},
        {Middle, working, 17, 1, ""},
        {Middle, working, 0, 1, "!"},
        {Middle, working, -5, 1, "!"},
        {Middle, working, 1, 3, "-TA"},
        {Middle, working, 1, -1, "!"},
        {Middle, working, 2, 1, "T"},
        {Middle, working, 9, 100, "WORKING-"},
        {Middle, working, 9, 0, ""},
        {Middle, working, 9, -1, "!"},
        {Middle, "", 2, 1, ""},
    };
    for (const Case& c : cases) {
        for (bool from_temporary : {false, true}) {
            const TextDescriptor t = from_temporary ? temporary(c.text) : set(0, c.text);
            const auto piece = [&] {
                switch (c.kind) {
                case Left:
                    return values::left_text(*area, t, static_cast<std::int16_t>(c.count));
                case Right:
                    return values::right_text(*area, t, static_cast<std::int16_t>(c.count));
                case Middle:
                    break;
                }
                return values::middle_text(*area, t, static_cast<std::int16_t>(c.start),
                                           static_cast<std::int16_t>(c.count));
            };
            const std::string label = c.text + " " + std::to_string(c.start) + "," + std::to_string(c.count);
            if (c.expected == "!") {
                EXPECT_EQ(failure_code(piece), control::error::kIllegalFunctionCall) << label;
                EXPECT_EQ(area->temporaries_alive(), from_temporary && !c.text.empty() ? 1 : 0) << label;
                area->release_all_temporaries();
                continue;
            }
            const TextDescriptor result = piece();
            EXPECT_EQ(value(result), c.expected) << label;
            EXPECT_EQ(area->is_temporary(result), !c.expected.empty()) << label;
            if (c.expected.empty()) {
                EXPECT_EQ(result, area->empty_text()) << label;
            }
            EXPECT_EQ(area->temporaries_alive(), c.expected.empty() ? 0 : 1)
                << label << ": the argument was consumed";
            area->release_temporary(result);
        }
    }
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(TextTest, TextLengthConsumesATemporary) {
    EXPECT_EQ(values::text_length(*area, set(0, "ABCDE")), 5);
    EXPECT_EQ(values::text_length(*area, temporary("ABC")), 3);
    EXPECT_EQ(values::text_length(*area, area->empty_text()), 0);
    EXPECT_EQ(area->temporaries_alive(), 0);
}

TEST_F(TextTest, AssignTakesATemporarysBlockWithoutCopying) {
    const TextDescriptor t = temporary("HELLO");
    // The block's place is noted before the assignment, because afterwards the temporary's
    // descriptor no longer refers to it.
    const Offset block = area->reference(t);
    values::assign_text(*area, variable(0), t);
    EXPECT_EQ(area->reference(variable(0)), block);
    // Taking over the block includes rewriting its header, which must now name the variable
    // instead of the temporary.
    EXPECT_EQ(header(variable(0)), variable(0).offset);
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_EQ(area->reference(t), 0xFFFF) << "the descriptor went back to the pool";
    EXPECT_EQ(value(variable(0)), "HELLO");
}

TEST_F(TextTest, AssignCopiesVariablesAndConstants) {
    const TextDescriptor title = constants->add_text("TALVEN SORT");
    values::assign_text(*area, variable(0), title);
    EXPECT_TRUE(area->in_area(area->reference(variable(0))))
        << "a variable never refers to a constant's bytes";
    values::assign_text(*area, variable(1), variable(0));
    // A header has room for one owner, so two variables cannot share a block. Changing the first
    // variable below therefore leaves the second as it was.
    EXPECT_NE(area->reference(variable(1)), area->reference(variable(0)));
    set(0, "CHANGED");
    EXPECT_EQ(value(title), "TALVEN SORT");
    EXPECT_EQ(value(variable(1)), "TALVEN SORT");
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(TextTest, AssignToItselfKeepsTheValue) {
    set(0, "SAME");
    // Source and target are the same block, so freeing the target's old block before the value is
    // secured would lose the text.
    values::assign_text(*area, variable(0), variable(0));
    EXPECT_EQ(value(variable(0)), "SAME");
    EXPECT_EQ(header(variable(0)), variable(0).offset);
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(TextTest, AssignEmptyFreesTheOldBlock) {
    set(0, "ABC");
    // The header's place must be worked out first, since the variable's reference becomes 0 once
    // it is empty.
    const Offset old_header = static_cast<Offset>(area->reference(variable(0)) - 2);
    values::assign_text(*area, variable(0), constants->add_text(""));
    EXPECT_EQ(area->length(variable(0)), 0);
    EXPECT_EQ(area->reference(variable(0)), 0) << "the shared empty value";
    EXPECT_EQ(data->word(old_header), 5) << "the old block is free";
    // Here the empty value comes from a cut of length 0 and the target is already empty, so there
    // is no old block to free. The unqualified left_text is found through the namespace of its
    // arguments.
    values::assign_text(*area, variable(0), left_text(*area, set(1, "XYZ"), 0));
    EXPECT_EQ(area->reference(variable(0)), 0);
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(TextTest, ExchangeMovesDescriptorsAndRenamesOwners) {
    set(0, "FIRST");
    set(1, "SECOND!");
    const Offset first_block = area->reference(variable(0));
    const Offset second_block = area->reference(variable(1));
    // Exchanging obtains no block, so the place where the next search for space begins must not
    // move.
    const Offset search = area->search_start();
    values::exchange_text(*area, variable(0), variable(1));
    EXPECT_EQ(area->reference(variable(0)), second_block);
    EXPECT_EQ(area->reference(variable(1)), first_block);
    EXPECT_EQ(header(variable(0)), variable(0).offset);
    EXPECT_EQ(header(variable(1)), variable(1).offset);
    EXPECT_EQ(area->search_start(), search);
    // A later compaction, moving both blocks, keeps both values.
    set(2, "GONE");
    // Variable 0 holds "SECOND!" at this point, so the exchange gives it "GONE" and passes
    // "SECOND!" to variable 2. Emptying variable 0 then leaves a gap for the compaction to close.
    values::exchange_text(*area, variable(2), variable(0));
    values::assign_text(*area, variable(0), area->empty_text());
    area->compact_area();
    EXPECT_EQ(value(variable(1)), "FIRST");
    EXPECT_EQ(value(variable(2)), "SECOND!");
    EXPECT_TRUE(area->invariant_holds());

    values::exchange_text(*area, variable(1), variable(1));
    EXPECT_EQ(value(variable(1)), "FIRST");
    // One side has no block and so no header to rename; only the block of "FIRST" gets a new
    // owner.
    values::exchange_text(*area, variable(1), variable(7)); // with a never-assigned variable
    EXPECT_EQ(value(variable(7)), "FIRST");
    EXPECT_EQ(area->length(variable(1)), 0);
    EXPECT_TRUE(area->invariant_holds());
}

// The source's bytes are found only after the new block is obtained, so a compaction on the way
// cannot leave the copy reading the bytes' old place.
TEST_F(TextTest, CopiesLocateTheSourceAfterTheBlockIsObtained) {
    reset(values::layout::kMinimumSize - 2 + 40); // 36 free data bytes
    set(0, "AAAAAAAAAA");                         // 12-byte block
    set(1, "0123456789ABCDEF");                   // 18-byte block, leaving 6 free data bytes
    values::assign_text(*area, variable(0), area->empty_text());
    const Offset before = area->reference(variable(1));
    values::assign_text(*area, variable(2), right_text(*area, variable(1), 8));
    EXPECT_LT(area->reference(variable(1)), before) << "the piece's block needed a compaction";
    EXPECT_EQ(value(variable(2)), "89ABCDEF");
    values::assign_text(*area, variable(3), left_text(*area, variable(1), 4));
    EXPECT_EQ(failure_code([&] { values::assign_text(*area, variable(3), variable(1)); }),
              control::error::kOutOfStringSpace);
    area->release_all_temporaries();
    EXPECT_EQ(value(variable(3)), "0123") << "a failed assignment leaves the target as it was";
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(TextTest, ConstantsLieOutsideTheArea) {
    const TextDescriptor a = constants->add_text("ODD");
    const TextDescriptor b = constants->add_text("Enter input file name... -->");
    const std::uint8_t one[4] = {0x00, 0x00, 0x00, 0x81};
    const Offset number = constants->add_bytes(one);
    EXPECT_EQ(a.offset, values::layout::kConstants);
    EXPECT_EQ(b.offset, values::layout::kConstants + 8) << "descriptors stay on even offsets";
    EXPECT_EQ(number, b.offset + 4 + 28);
    EXPECT_EQ(value(b), "Enter input file name... -->");
    EXPECT_FALSE(area->in_area(area->reference(b)));
    area->free_block(b); // owns no block: nothing happens
    EXPECT_EQ(value(b), "Enter input file name... -->");
}

TEST_F(TextTest, MakeTextOfNothingIsTheSharedEmptyValue) {
    // Nothing is taken from the pool for an empty text, so there is nothing to release afterwards.
    EXPECT_EQ(temporary(""), area->empty_text());
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_EQ(value(temporary("ITEM")), "ITEM");
}

} // namespace
