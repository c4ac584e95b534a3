#include "control/failure.h"
#include "tests/support/short_roads_switch.h"
#include "tests/support/values_support.h"
#include "values/string_area.h"
#include "values/string_area_roads.h"
#include "values/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using values::Offset;
using values::StringArea;
using values::TextDescriptor;

constexpr Offset kBottom = values::layout::kStringBottom;
constexpr Offset kPool = values::layout::kTemporaryPool;

using test_support::variable;

using test_support::failure_code;

template <typename F> std::string stop_message(F&& f) {
    try {
        f();
    } catch (const control::InternalStop& stop) {
        return stop.message;
    }
    return "";
}

// S = the smallest data area plus extra bytes, so that small areas are easy to fill by hand.
std::uint32_t area_of(std::uint32_t bytes) {
    return values::layout::kMinimumSize - 2 + bytes;
}

// A data area and its string area, one of the two sides of a twin test.
struct Twin {
    explicit Twin(std::uint32_t size) : data(size), area(data) {}
    // A temporary of these bytes made and released at once, with the bytes put where it lay; the
    // ErrorCode of the pass, 0 when none.
    int pass_text(std::string_view text) {
        return test_support::failure_code([&] {
            std::memcpy(
                data.at(values::AreaRoads(area).pass_temporary(static_cast<std::uint16_t>(text.size()))),
                text.data(), text.size());
        });
    }
    // The variable's block freed and the variable emptied, as an assignment of nothing leaves it.
    void release(TextDescriptor d) {
        area.free_block(d);
        data.set_word(d.offset, 0);
        data.set_word(static_cast<Offset>(d.offset + 2), 0);
    }
    values::DataArea data;
    StringArea area;
};

// Both sides of a twin hold the same first size bytes and search state, and the first is sound.
testing::AssertionResult same_state(const Twin& a, const Twin& b, std::uint32_t size) {
    if (a.area.search_start() != b.area.search_start())
        return testing::AssertionFailure()
               << "search start " << a.area.search_start() << " against " << b.area.search_start();
    if (a.area.allocation_count() != b.area.allocation_count())
        return testing::AssertionFailure()
               << "count " << int{a.area.allocation_count()} << " against " << int{b.area.allocation_count()};
    if (a.area.lowest_free_hint() != b.area.lowest_free_hint())
        return testing::AssertionFailure()
               << "hint " << a.area.lowest_free_hint() << " against " << b.area.lowest_free_hint();
    if (std::memcmp(a.data.at(0), b.data.at(0), size) != 0)
        return testing::AssertionFailure() << "bytes differ";
    if (!a.area.invariant_holds()) return testing::AssertionFailure() << "the area is unsound";
    return testing::AssertionSuccess();
}

class StringAreaTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(65536); }
    void reset(std::uint32_t size) {
        data = std::make_unique<values::DataArea>(size);
        area = std::make_unique<StringArea>(*data);
    }
    std::uint16_t word(Offset at) const { return data->word(at); }
    // A variable holding n copies of c, as an item read into it would.
    void hold(int k, std::size_t n, char c = 'x') {
        const std::string text(n, c);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        values::assign_text(*area, variable(k), values::make_text(*area, {bytes, text.size()}));
    }
    std::string value(int k) const {
        const auto bytes = area->bytes(variable(k));
        return {bytes.begin(), bytes.end()};
    }
    void release(int k) {
        area->free_block(variable(k));
        data->set_word(variable(k).offset, 0);
        data->set_word(static_cast<Offset>(variable(k).offset + 2), 0);
    }
    Offset header_of(int k) const { return static_cast<Offset>(area->reference(variable(k)) - 2); }

    std::unique_ptr<values::DataArea> data;
    std::unique_ptr<StringArea> area;
};

TEST_F(StringAreaTest, FreshAreaIsOneFreeBlockAndTheClosingWord) {
    EXPECT_EQ(area->bottom(), kBottom);
    EXPECT_EQ(area->top(), 0xFDFF);
    EXPECT_EQ(word(kBottom), 18237); // 0x473D: 18,236 free data bytes
    EXPECT_EQ(word(0xFDFE), 0xFFFF);
    EXPECT_EQ(area->search_start(), kBottom);
    EXPECT_EQ(area->allocation_count(), 0);
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_TRUE(area->invariant_holds());
    // The pool is linked in offset order, lowest first.
    for (int k = 0; k < 15; ++k) {
        const Offset d = static_cast<Offset>(kPool + 4 * k);
        EXPECT_EQ(word(d), k < 14 ? d + 4 : 0);
        EXPECT_EQ(word(d + 2), 0xFFFF);
    }
}

TEST_F(StringAreaTest, SmallerDataAreaShrinksTheArea) {
    reset(60000);
    EXPECT_EQ(area->top(), 60000 - 513);
    EXPECT_EQ(word(kBottom), 60000 - 513 - kBottom + 1 - 3);
    EXPECT_EQ(word(60000 - 514), 0xFFFF);
    EXPECT_TRUE(area->invariant_holds());
}

// Block sizes are the length rounded up to even plus the header; the whole area is the largest.
TEST_F(StringAreaTest, BlockSizesAndTheRemaindersHeader) {
    struct Case {
        std::uint16_t n;
        std::uint32_t block;
    };
    const Case cases[] = {{1, 4}, {2, 4}, {3, 6}, {254, 256}, {255, 258}, {18235, 18238}, {18236, 18238}};
    for (const Case& c : cases) {
        reset(65536);
        EXPECT_EQ(area->get_block(c.n), kBottom + 2) << c.n;
        EXPECT_EQ(area->search_start(), kBottom + c.block) << c.n;
        if (c.block < 18238) {
            EXPECT_EQ(word(static_cast<Offset>(kBottom + c.block)), 18237 - (c.block - 2) - 2) << c.n;
        } else {
            EXPECT_EQ(area->search_start(), 0xFDFE) << "an exact fit of the whole area leaves no free header";
        }
        EXPECT_EQ(area->allocation_count(), 1);
    }
}

TEST_F(StringAreaTest, ExactFitLeavesNoFreeHeaderAndTheNextRequestWalksOn) {
    hold(0, 4);
    hold(1, 4);
    release(0);
    area->merge_free_blocks();
    ASSERT_EQ(word(kBottom), 5);
    ASSERT_EQ(area->search_start(), kBottom);
    EXPECT_EQ(area->get_block(3), kBottom + 2);
    EXPECT_EQ(area->search_start(), kBottom + 6);
    EXPECT_EQ(word(kBottom + 6), variable(1).offset) << "the following block is untouched";
    EXPECT_EQ(area->get_block(2), kBottom + 14);
}

TEST_F(StringAreaTest, NextFitSkipsSmallHolesAndDoesNotWrap) {
    hold(0, 10);
    hold(1, 2);
    hold(2, 10);
    release(1); // a 4-byte hole
    release(0); // a 12-byte hole behind the search start
    EXPECT_EQ(area->get_block(10), kBottom + 12 + 4 + 12 + 2);
    area->merge_free_blocks();
    EXPECT_EQ(word(kBottom), 11 + 3 + 1);
    EXPECT_EQ(area->get_block(2), kBottom + 2) << "after a merge the search starts at the bottom";
}

TEST_F(StringAreaTest, MergeJoinsRunsOfFreeBlocksOnly) {
    for (int k = 0; k < 5; ++k)
        hold(k, 6);
    release(1);
    release(2);
    release(4);
    EXPECT_EQ(word(kBottom + 8), 7);
    EXPECT_EQ(word(kBottom + 16), 7);
    const Offset after_last = static_cast<Offset>(kBottom + 40);
    const std::uint16_t tail = word(after_last);
    area->merge_free_blocks();
    EXPECT_EQ(word(kBottom + 8), 7 + 7 + 1);
    EXPECT_EQ(word(kBottom + 24), variable(3).offset);
    EXPECT_EQ(word(kBottom + 32), 7 + tail + 1) << "the freed block joins the top's free block";
    EXPECT_EQ(area->search_start(), kBottom);
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(StringAreaTest, CompactionKeepsEveryOwnersBytes) {
    for (int k = 0; k < 8; ++k)
        hold(k, static_cast<std::size_t>(k + 1), static_cast<char>('a' + k));
    for (int k = 0; k < 8; k += 2)
        release(k);
    area->compact_area();
    Offset expected_header = kBottom;
    for (int k = 1; k < 8; k += 2) {
        EXPECT_EQ(value(k), std::string(static_cast<std::size_t>(k + 1), static_cast<char>('a' + k)));
        EXPECT_EQ(header_of(k), expected_header) << "used blocks keep their order, without gaps";
        expected_header = static_cast<Offset>(expected_header + 2 + k + 1 + (k + 1) % 2);
    }
    EXPECT_EQ(area->search_start(), expected_header);
    EXPECT_EQ(word(expected_header), 0xFDFE - expected_header - 1);
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(StringAreaTest, AllocationCountStopsAt255AndResetsAtTheEnd) {
    for (int i = 0; i < 300; ++i)
        area->get_block(2);
    EXPECT_EQ(area->allocation_count(), 255);
    area->get_block(18236 - 300 * 4); // exact fit: the end is not reached
    EXPECT_EQ(area->allocation_count(), 255);
    EXPECT_EQ(failure_code([&] { area->get_block(1); }), control::error::kOutOfStringSpace);
    EXPECT_EQ(area->allocation_count(), 0);
}

// Reaching the end after six or more blocks merges and searches again without moving data; after
// fewer, the area is compacted.
TEST_F(StringAreaTest, MergeOrCompactByTheAllocationCount) {
    reset(area_of(102)); // one free block of 98 data bytes
    for (int k = 0; k < 8; ++k)
        hold(k, 10);
    release(2);
    release(3);
    const Offset moved_later = area->reference(variable(4));
    EXPECT_EQ(area->allocation_count(), 8);
    EXPECT_EQ(area->get_block(20), kBottom + 24 + 2);
    EXPECT_EQ(word(kBottom + 24 + 22), 1) << "the merged hole keeps a header without data";
    EXPECT_EQ(area->reference(variable(4)), moved_later) << "a merge moves nothing";
    EXPECT_EQ(area->allocation_count(), 0);
    data->set_word(kBottom + 24, variable(2).offset);
    data->set_word(variable(2).offset, 20);
    data->set_word(variable(2).offset + 2, kBottom + 26);

    release(5); // a 10-byte hole, too small for what comes next
    const Offset before = area->reference(variable(6));
    EXPECT_EQ(area->get_block(12), kBottom + 84) << "the free space was joined at the top";
    EXPECT_EQ(area->reference(variable(6)), before - 14) << "compaction slid the later blocks down";
    EXPECT_EQ(area->reference(variable(4)), moved_later - 2);
    EXPECT_EQ(area->search_start(), kBottom + 96);
}

TEST_F(StringAreaTest, FullAreaRaisesOutOfStringSpaceAfterCompaction) {
    hold(0, 18236);
    EXPECT_EQ(area->search_start(), 0xFDFE);
    EXPECT_EQ(failure_code([&] { hold(1, 1); }), control::error::kOutOfStringSpace);
    EXPECT_EQ(area->search_start(), 0xFDFE) << "compaction left no free block";
    EXPECT_EQ(value(0).size(), 18236u);
    EXPECT_EQ(value(1), "");
    area->release_all_temporaries();
    EXPECT_TRUE(area->invariant_holds());

    // Fragmented free space that is too small even once it is joined.
    reset(area_of(102));
    for (int k = 0; k < 8; ++k)
        hold(k, 10);
    release(1);
    release(6);
    EXPECT_EQ(failure_code([&] { area->get_block(27); }), control::error::kOutOfStringSpace);
    EXPECT_EQ(word(area->search_start()), 12 + 12 + 4 - 1) << "all free space is now one block at the top";
    const Offset top_block = area->search_start();
    EXPECT_EQ(area->get_block(26), top_block + 2);
    EXPECT_EQ(area->search_start(), kBottom + 100) << "an exact fit: the search starts at the closing word";
}

// Passing a piece through a temporary must leave the area exactly as making and releasing one, also
// where the search runs to the end of a nearly full area and compacts: every byte, the search start,
// the count and the failure. Sizes cycle so that pieces fit exactly, leave remainders, need the
// compaction or do not fit at all, and the count now and then reaches the merge threshold.
TEST(StringAreaPass, PassesAtTheEndOfAFullAreaEndAsMakingAndReleasing) {
    for (const std::uint32_t room : {16u, 20u, 22u, 30u}) {
        SCOPED_TRACE(room);
        const std::uint32_t size = area_of(600 + room);
        Twin passed(size);
        Twin made(size);
        for (Twin* t : {&passed, &made}) {
            for (int k = 0; k < 100; ++k) {
                const std::string text(4, static_cast<char>('a' + k % 26));
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
                values::assign_text(t->area, variable(k), values::make_text(t->area, {bytes, text.size()}));
            }
        }
        const std::uint8_t piece[16] = {'-', 'T', 'A', 'L', 'V', 'E', 'N', ' ',
                                        'W', 'O', 'R', 'K', 'I', 'N', 'G', '-'};
        int refused = 0;
        for (int step = 0; step < 300; ++step) {
            const auto n = static_cast<std::uint16_t>(1 + (step * 7 + step / 5) % 16);
            const int by_pass = failure_code([&] {
                const Offset first = values::AreaRoads(passed.area).pass_temporary(n);
                std::memcpy(passed.data.at(first), piece, n);
            });
            const int by_making = failure_code([&] {
                const TextDescriptor t = made.area.make_temporary(n);
                std::memcpy(made.data.at(made.area.reference(t)), piece, n);
                made.area.release_temporary(t);
            });
            ASSERT_EQ(by_pass, by_making) << "step " << step;
            refused += by_pass != 0 ? 1 : 0;
            ASSERT_EQ(passed.area.search_start(), made.area.search_start()) << "step " << step;
            ASSERT_EQ(passed.area.allocation_count(), made.area.allocation_count()) << "step " << step;
            ASSERT_EQ(std::memcmp(passed.data.at(0), made.data.at(0), size), 0) << "step " << step;
            ASSERT_TRUE(passed.area.invariant_holds()) << "step " << step;
        }
        EXPECT_EQ(refused > 0, room < 18) << "a 16-byte piece needs 18 bytes";
    }
}

// A pass whose block the search must find, among used blocks with free ones between them, must leave
// the area as making and releasing the temporary: every byte (the pool's descriptors among them), the
// search start, the count, the hint and the failure with its code. The shapes: room enough that the
// first walk finds a block or the merge at the count's threshold does, a hole at the hint that fits
// some pieces exactly, an area so full that the compaction below the threshold finds too little room
// (error 14), and one whose pool is used up (error 16). Between the passes texts are freed and made on
// both sides alike, so that the free blocks keep moving.
TEST(StringAreaPass, PassesThatSearchEndAsMakingAndReleasing) {
    struct Shape {
        const char* name;
        std::uint32_t room; // bytes of string area
        int entries;        // texts of 1 to 6 bytes made first
        int every;          // every so many of them freed again
        int held;           // temporaries kept alive throughout
        bool refuses;       // whether some pass must fail
    };
    for (const Shape shape :
         {Shape{"roomy", 3000, 300, 3, 0, false}, Shape{"holes", 1400, 200, 2, 0, false},
          Shape{"full", 1000, 166, 83, 0, true}, Shape{"one descriptor", 1400, 200, 3, 14, false},
          Shape{"pool", 1400, 200, 3, 15, true}}) {
        SCOPED_TRACE(shape.name);
        const std::uint32_t size = area_of(shape.room);
        Twin passed(size);
        Twin made(size);
        std::mt19937 random(5);
        const std::string letters = "abcdefghijklmnopqrstuvwxyz";
        auto text_for = [&](int k, std::size_t n) { return std::string(n, letters[k % 26]); };
        for (Twin* t : {&passed, &made}) {
            for (int k = 0; k < shape.entries; ++k)
                values::assign_text(t->area, variable(k),
                                    test_support::make_text(t->area, text_for(k, 1 + k % 6)));
            for (int k = 0; k < shape.entries; k += shape.every)
                values::assign_text(t->area, variable(k), t->area.empty_text());
            for (int k = 0; k < shape.held; ++k)
                test_support::make_text(t->area, "held");
        }
        int refused = 0;
        int searched = 0; // passes after which the count stood at 0: the search merged or compacted
        for (int step = 0; step < 1500; ++step) {
            const auto n = static_cast<std::uint16_t>(1 + random() % 16);
            const std::string piece = text_for(step, n);
            const std::uint8_t count = passed.area.allocation_count();
            const int by_pass = failure_code([&] {
                const Offset first = values::AreaRoads(passed.area).pass_temporary(n);
                std::memcpy(passed.data.at(first), piece.data(), n);
            });
            const int by_making = failure_code([&] {
                const TextDescriptor t = made.area.make_temporary(n);
                std::memcpy(made.data.at(made.area.reference(t)), piece.data(), n);
                made.area.release_temporary(t);
            });
            ASSERT_EQ(by_pass, by_making) << "step " << step;
            refused += by_pass != 0 ? 1 : 0;
            searched += by_pass == 0 && count != 0 && passed.area.allocation_count() == 0 ? 1 : 0;
            ASSERT_EQ(passed.area.search_start(), made.area.search_start()) << "step " << step;
            ASSERT_EQ(passed.area.allocation_count(), made.area.allocation_count()) << "step " << step;
            ASSERT_EQ(passed.area.lowest_free_hint(), made.area.lowest_free_hint()) << "step " << step;
            ASSERT_EQ(std::memcmp(passed.data.at(0), made.data.at(0), size), 0) << "step " << step;
            ASSERT_TRUE(passed.area.invariant_holds()) << "step " << step;
            if (step % 5 != 0) continue;
            const int k = static_cast<int>(random() % shape.entries);
            const std::size_t length = random() % 7;
            for (Twin* t : {&passed, &made}) {
                failure_code([&] {
                    values::assign_text(t->area, variable(k),
                                        test_support::make_text(t->area, text_for(k, length)));
                });
            }
            ASSERT_EQ(std::memcmp(passed.data.at(0), made.data.at(0), size), 0) << "step " << step;
        }
        EXPECT_EQ(refused > 0, shape.refuses);
        if (shape.held < 15) {
            EXPECT_GT(searched, 10) << "the passes must reach the search";
        }
    }
}

// The marquee's three pieces passed in a row must leave the area as passing them one by one: every
// byte, the search start, the count and the hint; where the area cannot cut them all from one block
// the shortcut declines without changing anything and the pieces go one by one, failures included.
// The shapes: a nearly full area (the search runs to the end at every step, some too small for the
// largest piece), a roomier one, the whole area (the count stops at 255), and areas with a hole
// below the entries, where the search's merge sends the pieces down into the hole.
TEST(StringAreaPass, PiecesPassedInARowEndAsPassingThemOneByOne) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    struct Shape {
        std::uint32_t room; // bytes left after the entries, or 0 for the whole area
        std::size_t hole;   // bytes of a text freed below the entries, 0 for none
        bool declines;      // whether some step needs the one-by-one way
    };
    const TextDescriptor display = variable(150);
    for (const Shape shape :
         {Shape{16, 0, true}, Shape{20, 0, false}, Shape{30, 0, false}, Shape{400, 0, false},
          Shape{0, 0, false}, Shape{400, 10, true}, Shape{40, 3, true}}) {
        SCOPED_TRACE(testing::Message() << "room " << shape.room << ", hole " << shape.hole);
        const std::uint32_t size = shape.room == 0 ? 65536 : area_of(600 + 18 + shape.room);
        Twin in_a_row(size);
        Twin one_by_one(size);
        for (Twin* t : {&in_a_row, &one_by_one}) {
            if (shape.hole != 0)
                values::assign_text(t->area, variable(151),
                                    test_support::make_text(t->area, std::string(shape.hole, 'h')));
            for (int k = 0; k < 100; ++k)
                values::assign_text(
                    t->area, variable(k),
                    test_support::make_text(t->area, std::string(4, static_cast<char>('a' + k % 26))));
            values::assign_text(t->area, display, test_support::make_text(t->area, "-TALVEN WORKING-"));
            if (shape.hole != 0) values::assign_text(t->area, variable(151), t->area.empty_text());
        }
        int direct = 0;
        int declined = 0;
        for (int step = 0; step < 400; ++step) {
            const auto p = static_cast<std::uint16_t>(1 + step % 16);
            const std::array<values::Piece, 3> pieces{{{0, static_cast<std::uint16_t>(p - 1)},
                                                       {static_cast<std::uint16_t>(p - 1), 1},
                                                       {p, static_cast<std::uint16_t>(16 - p)}}};
            const std::vector<std::uint8_t> before(in_a_row.data.at(0), in_a_row.data.at(0) + size);
            const Offset search_before = in_a_row.area.search_start();
            const std::uint8_t count_before = in_a_row.area.allocation_count();
            int by_row = 0;
            if (values::pass_pieces(in_a_row.area, display, pieces)) {
                ++direct;
            } else {
                ++declined;
                ASSERT_EQ(std::memcmp(before.data(), in_a_row.data.at(0), size), 0) << "step " << step;
                ASSERT_EQ(in_a_row.area.search_start(), search_before) << "step " << step;
                ASSERT_EQ(in_a_row.area.allocation_count(), count_before) << "step " << step;
                by_row = failure_code([&] {
                    for (const values::Piece piece : pieces)
                        values::pass_piece(in_a_row.area, display, piece);
                });
            }
            const int by_one = failure_code([&] {
                for (const values::Piece piece : pieces)
                    values::pass_piece(one_by_one.area, display, piece);
            });
            ASSERT_EQ(by_row, by_one) << "step " << step;
            ASSERT_EQ(in_a_row.area.search_start(), one_by_one.area.search_start()) << "step " << step;
            ASSERT_EQ(in_a_row.area.allocation_count(), one_by_one.area.allocation_count())
                << "step " << step;
            ASSERT_EQ(in_a_row.area.lowest_free_hint(), one_by_one.area.lowest_free_hint())
                << "step " << step;
            ASSERT_EQ(std::memcmp(in_a_row.data.at(0), one_by_one.data.at(0), size), 0) << "step " << step;
            ASSERT_TRUE(in_a_row.area.invariant_holds()) << "step " << step;
        }
        EXPECT_GT(direct, 0);
        EXPECT_EQ(declined > 0, shape.declines) << declined;
    }
}

// A run of passes cut from the block at the search start, or above the hint, ends as passing each in
// a row in turn: every byte (the pieces' padding keeps what lay there), the search start, the count
// and the hint. Runs of every length up to the one that uses the block to its last byte, runs that
// repeat a round of cuts (and so are laid down a round at a time, from an image made by an earlier
// run or by this one, with the steps after the last whole round laid from the first steps of an
// image), runs above the hint that go round from the hint again, texts of several
// lengths with empty pieces at either end, a text whose bytes change between runs, and a count that
// stops at 255.
TEST(StringAreaPass, ARunOfPassesEndsAsPassingEachInARow) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    std::mt19937 rng(3);
    const TextDescriptor text = variable(150);
    const std::uint64_t first_steps_before =
        values::short_roads::taken(values::short_roads::Road::PeriodStart);
    int used_up = 0;    // runs that used their block to its last byte
    int above_hint = 0; // runs cut above the hint
    for (const std::size_t length : {1u, 2u, 16u, 37u}) {
        for (const std::uint32_t room : {48u, 49u, 200u, 2000u}) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", room " << room);
            const std::uint32_t size = area_of(600 + static_cast<std::uint32_t>(length) + 4 + room);
            Twin run(size);
            Twin each(size);
            for (Twin* t : {&run, &each}) {
                for (int k = 0; k < 100; ++k)
                    values::assign_text(t->area, variable(k), test_support::make_text(t->area, "abcd"));
                std::string bytes(length, ' ');
                for (std::size_t i = 0; i < length; ++i)
                    bytes[i] = static_cast<char>('A' + i % 26);
                values::assign_text(t->area, text, test_support::make_text(t->area, bytes));
                // Bytes left in the free block by earlier texts, which the padding must keep.
                std::memset(t->data.at(static_cast<Offset>(t->area.search_start() + 2)), 0x5A, 16);
            }
            const std::uint8_t* source = run.data.at(run.area.reference(text));
            const auto n = static_cast<std::uint16_t>(length);
            int runs = 0;
            while (runs < 60) {
                // Now and then the text's bytes change between runs, as an assignment in place would.
                if (runs % 7 == 6) {
                    for (Twin* t : {&run, &each})
                        ++*t->data.at(static_cast<Offset>(t->area.reference(text) + runs % n));
                }
                const std::uint32_t available = values::AreaRoads(run.area).room_for_passes();
                const std::uint32_t above = values::AreaRoads(run.area).room_above_hint();
                ASSERT_EQ(available, values::AreaRoads(each.area).room_for_passes());
                ASSERT_EQ(above, values::AreaRoads(each.area).room_above_hint());
                // Cut from the block while it holds a pass; then above the hint, where the blocks
                // join at the end and the passes go round again from the hint.
                const bool in_block = available >= 4 + ((n + 1u) & ~1u) + 2;
                if (!in_block && above == 0) break;
                std::vector<values::PassCuts> cuts;
                std::uint32_t used = 0;
                // Two runs in three repeat a round of cuts, as the marquee's do, and are laid down a
                // round at a time; the round may itself show its first cut again before its end.
                const bool rounds = runs % 3 != 0;
                const std::size_t round = 1 + rng() % 16;
                const std::size_t wanted = rounds ? 1 + rng() % 120 : 1 + rng() % 32;
                while (cuts.size() < wanted) {
                    const bool again = rounds && cuts.size() >= round;
                    const auto first =
                        again ? cuts[cuts.size() - round].first : static_cast<std::uint16_t>(rng() % (n + 1));
                    const auto second = again ? cuts[cuts.size() - round].second
                                              : static_cast<std::uint16_t>(first + rng() % (n - first + 1));
                    const std::array<std::uint16_t, 3> counts{first,
                                                              static_cast<std::uint16_t>(second - first),
                                                              static_cast<std::uint16_t>(n - second)};
                    const std::uint32_t need = values::AreaRoads::pass_bytes(counts);
                    const std::uint32_t largest = (std::max({counts[0], counts[1], counts[2]}) + 1u) & ~1u;
                    if (in_block ? used + need > available : largest + 2 > above) break;
                    used += need;
                    cuts.push_back({first, second});
                    const std::uint8_t* from = each.data.at(each.area.reference(text));
                    ASSERT_TRUE(values::AreaRoads(each.area).pass_in_a_row(
                        counts, {from, from + first, from + second}));
                }
                if (cuts.empty()) break;
                if (in_block) {
                    values::AreaRoads(run.area).pass_cut_run(source, n, cuts);
                } else {
                    values::AreaRoads(run.area).pass_cut_run_above_hint(source, n, cuts);
                    ++above_hint;
                }
                ++runs;
                ASSERT_EQ(run.area.search_start(), each.area.search_start()) << "run " << runs;
                ASSERT_EQ(run.area.allocation_count(), each.area.allocation_count()) << "run " << runs;
                ASSERT_EQ(run.area.lowest_free_hint(), each.area.lowest_free_hint()) << "run " << runs;
                ASSERT_EQ(std::memcmp(run.data.at(0), each.data.at(0), size), 0) << "run " << runs;
                ASSERT_TRUE(run.area.invariant_holds()) << "run " << runs;
                used_up += in_block && values::AreaRoads(run.area).room_for_passes() == 0 ? 1 : 0;
            }
            EXPECT_GT(runs, 0);
        }
    }
    EXPECT_GT(used_up, 0);
    EXPECT_GT(above_hint, 0);
    EXPECT_GT(values::short_roads::taken(values::short_roads::Road::PeriodStart), first_steps_before);
}

// No run opens without a free temporary descriptor, nor where the search start is not a free block.
TEST_F(StringAreaTest, RunsOfPassesNeedAFreeBlockAndAFreeTemporary) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    hold(0, 16, 'w');
    EXPECT_EQ(values::AreaRoads(*area).room_for_passes(), area->top() - 1u - area->search_start());
    for (int k = 0; k < 15; ++k)
        test_support::make_text(*area, "t");
    EXPECT_EQ(values::AreaRoads(*area).room_for_passes(), 0u);
    area->release_all_temporaries();
    reset(area_of(20));
    hold(0, 16, 'w'); // the whole area: the search start is the closing word
    EXPECT_EQ(values::AreaRoads(*area).room_for_passes(), 0u);
    EXPECT_EQ(values::AreaRoads::pass_bytes({0, 1, 14}), 2u + 2u + 16u);
}

// With every temporary descriptor in use the shortcut declines, and the piece passed alone raises
// ErrorCode 16; pieces of no bytes touch nothing at all.
TEST_F(StringAreaTest, PiecesPassedInARowNeedAFreeTemporary) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    hold(0, 16, 'w');
    const std::array<values::Piece, 3> none{{{0, 0}, {0, 0}, {0, 0}}};
    const std::vector<std::uint8_t> before(data->at(0), data->at(0) + 65536);
    EXPECT_TRUE(values::pass_pieces(*area, variable(0), none));
    EXPECT_EQ(std::memcmp(before.data(), data->at(0), 65536), 0);
    for (int k = 0; k < 15; ++k)
        test_support::make_text(*area, "t");
    const Offset search = area->search_start();
    EXPECT_FALSE(values::pass_pieces(*area, variable(0), {{{0, 1}, {1, 1}, {2, 14}}}));
    EXPECT_EQ(area->search_start(), search);
    EXPECT_EQ(failure_code([&] { values::pass_piece(*area, variable(0), {0, 1}); }), 16);
}

TEST_F(StringAreaTest, TakeFromTopCutsChannelRecords) {
    EXPECT_EQ(area->take_from_top(188 + 6), 0xFD3E);
    EXPECT_EQ(area->top(), 0xFD3D);
    EXPECT_EQ(word(kBottom), 18237 - 194);
    EXPECT_EQ(word(0xFD3C), 0xFFFF);
    EXPECT_FALSE(area->in_area(0xFD3E));
    EXPECT_EQ(area->take_from_top(57), 0xFD3E - 58) << "a device record, rounded up to even";
    EXPECT_TRUE(area->invariant_holds());

    // Holes are compacted away first; the free block may be left with no data at all.
    reset(area_of(102));
    hold(0, 10);
    hold(1, 10);
    release(0);
    EXPECT_EQ(area->take_from_top(98 - 12 - 2 + 1), kBottom + 102 - 86);
    EXPECT_EQ(header_of(1), kBottom);
    EXPECT_EQ(word(kBottom + 12), 1);
    EXPECT_EQ(failure_code([&] { area->take_from_top(2); }), control::error::kOutOfMemory);
    EXPECT_EQ(failure_code([&] { hold(2, 1); }), control::error::kOutOfStringSpace)
        << "a free block without data is not a block's worth";
    area->release_all_temporaries();
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(StringAreaTest, TakeFromTopOfAFullAreaRaisesOutOfMemory) {
    hold(0, 18236);
    EXPECT_EQ(failure_code([&] { area->take_from_top(58); }), control::error::kOutOfMemory);
    EXPECT_EQ(area->top(), 0xFDFF);
}

TEST_F(StringAreaTest, TemporaryPool) {
    EXPECT_EQ(area->make_temporary(0), area->empty_text());
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_EQ(area->search_start(), kBottom) << "an empty temporary takes no block";

    std::vector<TextDescriptor> made;
    for (int k = 0; k < 15; ++k) {
        made.push_back(area->make_temporary(3));
        EXPECT_EQ(made.back().offset, kPool + 4 * k) << "the lowest free descriptor comes first";
        EXPECT_EQ(word(static_cast<Offset>(area->reference(made.back()) - 2)), made.back().offset);
        EXPECT_TRUE(area->is_temporary(made.back()));
    }
    const Offset search = area->search_start();
    EXPECT_EQ(failure_code([&] { area->make_temporary(3); }), control::error::kStringFormulaTooComplex);
    EXPECT_EQ(area->search_start(), search) << "nothing obtained for the refused one";
    EXPECT_EQ(area->allocation_count(), 15);

    area->release_temporary(made[4]);
    area->release_temporary(made[4]); // no longer a temporary: left alone
    area->release_temporary(variable(0));
    area->release_temporary(area->empty_text());
    EXPECT_EQ(area->temporaries_alive(), 14);
    EXPECT_EQ(area->make_temporary(1), made[4]) << "a released descriptor goes to the front";
    area->release_all_temporaries();
    EXPECT_EQ(area->temporaries_alive(), 0);
    EXPECT_EQ(area->make_temporary(1).offset, kPool + 4 * 14) << "released in offset order, the last first";
    EXPECT_TRUE(area->invariant_holds());
}

TEST_F(StringAreaTest, CorruptionStops) {
    hold(0, 5);
    hold(1, 5);
    data->set_word(header_of(0), variable(1).offset);
    EXPECT_EQ(stop_message([&] { area->free_block(variable(0)); }), "Internal Error - String Space Corrupt");
    EXPECT_FALSE(area->invariant_holds());

    reset(65536);
    hold(0, 5);
    hold(1, 5);
    hold(2, 5);
    release(0);
    data->set_word(variable(2).offset + 2, 0x0902);
    EXPECT_EQ(stop_message([&] { area->compact_area(); }),
              "Internal Error - String Space Corrupt during G.C.");
}

struct Capacity {
    std::size_t entry_length;
    int entries;
};

class StringAreaCapacity : public ::testing::TestWithParam<Capacity> {};

// The job's own use before loading: the title, then the rule in its place, an input name of 6 and an
// output name of 7 characters, and a disk channel record from the top; then entries until the area
// is full.
int load_until_full(StringArea& area, std::size_t entry_length) {
    values::ConstantArea constants(area.data());
    const TextDescriptor title = constants.add_text("TALVEN SORT");
    const TextDescriptor rule = constants.add_text("-----------");
    const TextDescriptor display = variable(0);
    values::assign_text(area, display, title);
    values::assign_text(area, display, rule);
    const std::string input = "IN.TXT";
    const std::string output = "OUT.TXT";
    values::assign_text(area, variable(1), test_support::make_text(area, input));
    values::assign_text(area, variable(2), test_support::make_text(area, output));
    area.take_from_top(188 + 6);
    const std::string entry(entry_length, 'e');
    int loaded = 0;
    try {
        for (;;) {
            values::assign_text(area, variable(10 + loaded), test_support::make_text(area, entry));
            ++loaded;
        }
    } catch (const control::Failure& failure) {
        EXPECT_EQ(failure.code, control::error::kOutOfStringSpace);
        area.release_all_temporaries();
    }
    return loaded;
}

TEST_P(StringAreaCapacity, EntriesThatFitWithNamesOfSixAndSeven) {
    values::DataArea data;
    StringArea area(data);
    EXPECT_EQ(load_until_full(area, GetParam().entry_length), GetParam().entries);
    EXPECT_TRUE(area.invariant_holds());
}

INSTANTIATE_TEST_SUITE_P(StringArea, StringAreaCapacity,
                         ::testing::Values(Capacity{1, 4503}, Capacity{2, 4503}, Capacity{8, 1801},
                                           Capacity{10, 1501}, Capacity{16, 1000}, Capacity{80, 219}));

// With 4,498 one-character entries the working text and the largest marquee piece still fit; with
// one more the working text does not.
TEST_F(StringAreaTest, RoomLeftForTheWorkingTextAndTheMarquee) {
    const auto run = [&](int entries) {
        reset(65536);
        values::ConstantArea constants(*data);
        const TextDescriptor rule = constants.add_text("-----------");
        const TextDescriptor working = constants.add_text("-TALVEN WORKING-");
        values::assign_text(*area, variable(0), rule);
        hold(1, 6);
        hold(2, 7);
        area->take_from_top(194);
        for (int k = 0; k < entries; ++k)
            hold(10 + k, 1);
        values::assign_text(*area, variable(0), working);
        const TextDescriptor piece = values::left_text(*area, variable(0), 14);
        area->release_temporary(piece);
    };
    EXPECT_NO_THROW(run(4498));
    EXPECT_EQ(value(0), "-TALVEN WORKING-");
    EXPECT_EQ(failure_code([&] { run(4499); }), control::error::kOutOfStringSpace);
}

// A run of new blocks (NewBlockRun) against make_text and assign_text one text after another, on twin areas
// driven by one random sequence as above: runs of 1 to 40 texts of 0 to 40 bytes into variables in
// turn, some of which hold blocks, between frees, merges, compactions, held temporaries and passes,
// in areas small enough to fill. Every text the run takes the general way must take without a failure, and
// after finish both must leave every byte, the search start, the count and the hint the same; the operations
// after it show whether the free map and the free run were left the same. Boundaries: a run's first text
// declined, a run ending at an exact fit or at a block too small, the count reaching 255 within a run, no
// free temporary, a pass or a merge right after a run.
TEST(StringAreaAssignNew, ARunEndsAsAssigningOneTextAfterAnother) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    std::mt19937 random(12);
    int runs = 0; // of more than one text
    for (const std::uint32_t room : {300u, 2000u, 18240u}) {
        SCOPED_TRACE(room);
        const std::uint32_t size = area_of(room);
        Twin fast(size);
        Twin slow(size);
        int next = 400; // the loader's next slot
        for (int step = 0; step < 6000; ++step) {
            const std::string text(random() % 41, static_cast<char>('a' + step % 26));
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                      text.size());
            const int k = static_cast<int>(random() % 400);
            switch (random() % 16) {
            case 0:
                // Texts freed where the runs put theirs, so that the area does not stay full.
                for (int freed = 0; freed < 20; ++freed) {
                    const TextDescriptor target = variable(400 + static_cast<int>(random() % 1540));
                    for (Twin* t : {&fast, &slow})
                        t->release(target);
                }
                break;
            case 1:
                for (Twin* t : {&fast, &slow})
                    t->area.merge_free_blocks();
                break;
            case 2: {
                // Every temporary held, now and then until the next time.
                const bool release = random() % 4 != 0;
                for (Twin* t : {&fast, &slow}) {
                    const int code = failure_code([&] {
                        for (int held = t->area.temporaries_alive(); held < 15; ++held)
                            values::make_text(t->area, bytes);
                    });
                    if (code != 0 || release) t->area.release_all_temporaries();
                }
                break;
            }
            case 3:
                for (Twin* t : {&fast, &slow}) {
                    if (!text.empty()) t->pass_text(text);
                }
                break;
            case 4:
                for (Twin* t : {&fast, &slow})
                    failure_code([&] {
                        values::assign_text(t->area, variable(k), values::make_text(t->area, bytes));
                    });
                break;
            case 5:
            case 6:
                // One free block at the top, as a compaction leaves it for the loader's next items.
                for (Twin* t : {&fast, &slow})
                    t->area.compact_area();
                break;
            default: {
                if (next > 1900) next = 400;
                std::vector<std::string> texts(1 + random() % 40);
                for (std::string& each : texts)
                    each.assign(random() % 8 == 0 ? 0 : random() % 41,
                                static_cast<char>('A' + random() % 26));
                // Most targets are empty, as the loader's are; the others hold a block.
                for (std::size_t j = 0; j < texts.size(); ++j) {
                    if (random() % 8 == 0) continue;
                    for (Twin* t : {&fast, &slow}) {
                        const TextDescriptor target = variable(next + static_cast<int>(j));
                        t->area.free_block(target);
                        t->data.set_word(target.offset, 0);
                        t->data.set_word(static_cast<Offset>(target.offset + 2), 0);
                    }
                }
                values::NewBlockRun run(fast.area);
                const std::size_t cut = run.assign_run(variable(next), texts.size(), [&](std::size_t j) {
                    return std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(texts[j].data()), texts[j].size());
                });
                EXPECT_LE(cut, texts.size());
                run.finish();
                if (cut > 1) ++runs;
                for (std::size_t j = 0; j < cut; ++j) {
                    const auto* at = reinterpret_cast<const std::uint8_t*>(texts[j].data());
                    ASSERT_EQ(failure_code([&] {
                                  values::assign_text(slow.area, variable(next + static_cast<int>(j)),
                                                      values::make_text(slow.area, {at, texts[j].size()}));
                              }),
                              0)
                        << "step " << step << ": the run took a text that the general way fails on";
                }
                next += static_cast<int>(cut);
                break;
            }
            }
            ASSERT_TRUE(same_state(fast, slow, size)) << "step " << step;
        }
    }
    EXPECT_GT(runs, 600);
}

} // namespace
