#include "control/failure.h"
#include "tests/support/short_roads_switch.h"
#include "tests/support/values_support.h"
#include "values/pass_cycles.h"
#include "values/string_area.h"
#include "values/string_area_roads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using values::Offset;
using values::PassCuts;
using values::StringArea;

// A data area and its string area, one of the two sides of a twin test.
struct Twin {
    explicit Twin(std::uint32_t size) : data(size), area(data) {}
    values::DataArea data;
    StringArea area;
};

// The cuts a run makes, one period of them repeated.
enum class Cuts {
    Marquee,  // the marquee's: the character at P, P going round 2..n-1
    Rotating, // the character at P, P going round 1..n, so that the outer pieces are now and then empty
    Unique,   // random cuts after a first that never comes again: no period
    Tail,     // the marquee's but for a tail of random cuts, shorter than a period
};

struct CycleCase {
    const char* name;
    std::uint16_t length; // of the text whose pieces are passed
    std::uint32_t gap;    // the free bytes above the hint
    Cuts cuts;
    std::size_t steps; // the cuts of the whole run
    std::size_t chunk; // passed at most this many at a time, as the marquee settles them
    unsigned count;    // the allocation count raised to this first, where it is not already higher
    unsigned earlier;  // passes made before, scattering free blocks over the gap
    bool skips;        // whether whole cycles are found and skipped
};

std::ostream& operator<<(std::ostream& out, const CycleCase& c) {
    return out << c.name;
}

std::vector<PassCuts> cuts_of(const CycleCase& c) {
    std::vector<PassCuts> period;
    const std::uint16_t n = c.length;
    switch (c.cuts) {
    case Cuts::Marquee:
        for (std::uint16_t p = 2; p + 1 <= n; ++p)
            period.push_back({static_cast<std::uint16_t>(p - 1), p});
        break;
    case Cuts::Rotating:
        for (std::uint16_t p = 1; p <= n; ++p)
            period.push_back({static_cast<std::uint16_t>(p - 1), p});
        break;
    case Cuts::Unique:
    case Cuts::Tail: {
        std::mt19937 rng(n);
        period.push_back({0, n});
        while (period.size() < c.steps) {
            const auto first = static_cast<std::uint16_t>(rng() % (n + 1));
            const auto second = static_cast<std::uint16_t>(first + rng() % (n - first + 1));
            if (PassCuts{first, second} != period[0]) period.push_back({first, second});
        }
        break;
    }
    }
    if (c.cuts == Cuts::Tail) {
        CycleCase opening = c;
        opening.cuts = Cuts::Marquee;
        opening.steps = c.steps - 13;
        const std::vector<PassCuts> marquee = cuts_of(opening);
        std::copy(marquee.begin(), marquee.end(), period.begin());
    }
    std::vector<PassCuts> run;
    for (std::size_t k = 0; k < c.steps; ++k)
        run.push_back(period[k % period.size()]);
    return run;
}

// The boundaries: gaps that just hold the largest piece, a few dozen bytes as the sort leaves them,
// the largest gap that is snapshot and one beyond it; texts of 1 to 37 bytes; periods of 1 to 37
// cuts; cycles of 1 to 13 periods; runs that end mid-period, in one call or in chunks that start
// mid-period; a count that saturates at 255 before the first join, or starts there; and a run with
// no period at all.
const CycleCase kCases[] = {
    {"SortsOneCharacterEntries", 16, 16, Cuts::Marquee, 4000, 256, 0, 0, true},
    {"OneCallEndingMidPeriod", 16, 16, Cuts::Marquee, 14 * 200 + 5, 100000, 0, 0, true},
    {"OddChunks", 16, 18, Cuts::Marquee, 3001, 97, 0, 0, true},
    {"FewDozenBytes", 16, 40, Cuts::Marquee, 2000, 256, 0, 3, true},
    {"CycleOfThirteenPeriods", 16, 154, Cuts::Marquee, 5000, 5000, 0, 0, true},
    {"LargestSnapshotGap", 16, 256, Cuts::Marquee, 5000, 1000, 0, 7, true},
    {"BeyondTheLargestGap", 16, 258, Cuts::Marquee, 2000, 1000, 0, 0, false},
    {"PeriodOfOne", 3, 4, Cuts::Marquee, 1000, 256, 0, 0, true},
    {"OneByteText", 1, 6, Cuts::Rotating, 1000, 256, 0, 0, true},
    {"EmptyOuterPieces", 5, 12, Cuts::Rotating, 3000, 256, 0, 1, true},
    {"LongText", 37, 40, Cuts::Rotating, 3000, 500, 0, 0, true},
    {"LongTextWiderGap", 37, 120, Cuts::Marquee, 5000, 5000, 0, 5, true},
    {"CountNearItsLimit", 16, 64, Cuts::Marquee, 3000, 3000, 250, 0, true},
    {"CountAtItsLimit", 16, 200, Cuts::Marquee, 3000, 3000, 255, 0, true},
    {"NoPeriod", 16, 30, Cuts::Unique, 600, 600, 0, 0, false},
    {"PeriodThenNone", 16, 30, Cuts::Tail, 14 * 143, 14 * 143, 0, 0, true},
};

class PassCyclesTwin : public ::testing::TestWithParam<CycleCase> {};

// Room the count is raised in before the area is cut down to the gap.
constexpr std::uint32_t kRaisingRoom = 1024;

// The used blocks of a few variables, then the text, then the gap as one free block to the closing
// word, with bytes of earlier texts left in it.
void lay_out(Twin& t, const CycleCase& c, values::TextDescriptor text) {
    for (int k = 0; k < 10; ++k)
        values::assign_text(t.area, test_support::variable(k), test_support::make_text(t.area, "abcd"));
    std::string bytes(c.length, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('A' + i % 26);
    values::assign_text(t.area, text, test_support::make_text(t.area, bytes));
    while (t.area.allocation_count() < c.count)
        values::AreaRoads(t.area).pass_temporary(1);
    // A compaction keeps the count, and the free blocks become one again.
    t.area.take_from_top(kRaisingRoom);
    ASSERT_EQ(t.area.search_start(), t.area.lowest_free_hint());
    std::memset(t.data.at(t.area.search_start()) + 2, 0x5A, c.gap - 2);
    const std::uint8_t* from = t.data.at(t.area.reference(text));
    for (unsigned k = 0; k < c.earlier; ++k)
        ASSERT_TRUE(values::AreaRoads(t.area).pass_in_a_row({static_cast<std::uint16_t>(1 + k % 3), 0, 0},
                                                            {from, from, from}));
}

// The shortcut's run against the same passes made one by one, after every call of the run.
TEST_P(PassCyclesTwin, SkippedCyclesEndAsPassingEachCut) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    const CycleCase& c = GetParam();
    const values::TextDescriptor text = test_support::variable(150);
    const std::uint32_t size =
        values::layout::kMinimumSize + 10 * 6 + 2 + ((c.length + 1u) & ~1u) + c.gap + kRaisingRoom;
    Twin run(size);
    Twin each(size);
    for (Twin* t : {&run, &each})
        lay_out(*t, c, text);
    ASSERT_EQ(values::AreaRoads(run.area).room_above_hint(), c.gap);
    // The count as the case raised it, or as the layout's eleven blocks and the earlier passes left it.
    ASSERT_EQ(run.area.allocation_count(), std::max(c.count, 11u + c.earlier));
    const std::vector<PassCuts> cuts = cuts_of(c);
    const std::uint8_t* source = run.data.at(run.area.reference(text));
    const std::uint8_t* from = each.data.at(each.area.reference(text));
    for (std::size_t at = 0; at < cuts.size(); at += c.chunk) {
        const std::size_t count = std::min(c.chunk, cuts.size() - at);
        values::AreaRoads(run.area).pass_cut_run_above_hint(source, c.length,
                                                            std::span(cuts).subspan(at, count));
        for (std::size_t k = at; k < at + count; ++k) {
            const PassCuts cut = cuts[k];
            ASSERT_TRUE(values::AreaRoads(each.area).pass_in_a_row(
                {cut.first, static_cast<std::uint16_t>(cut.second - cut.first),
                 static_cast<std::uint16_t>(c.length - cut.second)},
                {from, from + cut.first, from + cut.second}));
        }
        SCOPED_TRACE(testing::Message() << "after the cuts up to " << at + count);
        ASSERT_EQ(std::memcmp(run.data.at(0), each.data.at(0), size), 0);
        ASSERT_EQ(run.area.search_start(), each.area.search_start());
        ASSERT_EQ(run.area.allocation_count(), each.area.allocation_count());
        ASSERT_EQ(run.area.lowest_free_hint(), each.area.lowest_free_hint());
        ASSERT_TRUE(run.area.invariant_holds());
        ASSERT_EQ(values::AreaRoads(run.area).room_above_hint(), c.gap);
    }
    if (c.skips) {
        // Most of a long run is skipped: only the cuts up to the first repeat and after the last
        // whole cycle of each call are passed.
        EXPECT_GT(values::AreaRoads(run.area).cuts_skipped(), cuts.size() / 2);
    } else {
        EXPECT_EQ(values::AreaRoads(run.area).cuts_skipped(), 0u);
    }
}

// A snapshot that misses something the passes change: here a count of passes that the view leaves
// out, so that the bytes it shows repeat while the whole state never does. Skipping on such a view
// would go unseen; the replay of a skip finds it.
struct Toy {
    std::array<std::uint8_t, 16> bytes{};
    std::array<std::uint64_t, values::PassCycles::kMapWords> map{};
    std::uint32_t passes = 0; // not in the view
    bool operator==(const Toy&) const = default;
};

class ReplayEvery {
  public:
    explicit ReplayEvery(unsigned every) : was_(values::PassCycles::replay_every()) {
        values::PassCycles::set_replay_every(every);
    }
    ~ReplayEvery() { values::PassCycles::set_replay_every(was_); }
    ReplayEvery(const ReplayEvery&) = delete;
    ReplayEvery& operator=(const ReplayEvery&) = delete;

  private:
    unsigned was_;
};

void toy_run(values::PassCycles& cycles, Toy& toy, bool view_misses_passes) {
    std::vector<int> run;
    for (int k = 0; k < 400; ++k)
        run.push_back(k % 4);
    const auto pass = [&](int cut) {
        toy.bytes[static_cast<std::size_t>(cut)] ^= 1;
        ++toy.passes;
    };
    const auto view = [&] {
        values::GapView v{toy.bytes.data(), static_cast<std::uint32_t>(toy.bytes.size()), toy.map.data(), 1};
        // A sound view shows the count too, and then nothing ever repeats.
        if (!view_misses_passes) v.search_start = static_cast<values::Offset>(toy.passes);
        return v;
    };
    cycles.pass_run(std::span<const int>(run), pass, view, [&] { return toy; });
}

TEST(PassCyclesReplay, ASnapshotThatMissesAFieldStopsTheRun) {
    {
        const ReplayEvery replay(0);
        values::PassCycles cycles;
        Toy toy;
        toy_run(cycles, toy, true);
        EXPECT_GT(cycles.cuts_skipped(), 0u) << "unchecked, the broken view skips cycles";
        EXPECT_LT(toy.passes, 400u) << "and the passes it skipped go missing";
    }
    {
        const ReplayEvery replay(1);
        values::PassCycles cycles;
        Toy toy;
        EXPECT_THROW(toy_run(cycles, toy, true), control::InternalStop);
    }
    {
        const ReplayEvery replay(1);
        values::PassCycles cycles;
        Toy toy;
        toy_run(cycles, toy, false);
        EXPECT_EQ(toy.passes, 400u) << "a sound view skips nothing here";
    }
}

// The string area's own snapshot holds: its runs replay every skip and still end as passing each cut.
TEST(PassCyclesReplay, TheStringAreasSkipsStandTheirReplay) {
    const test_support::ShortRoadsSetTo roads(true);
    const ReplayEvery replay(1);
    const CycleCase& c = kCases[0];
    const values::TextDescriptor text = test_support::variable(150);
    const std::uint32_t size =
        values::layout::kMinimumSize + 10 * 6 + 2 + ((c.length + 1u) & ~1u) + c.gap + kRaisingRoom;
    Twin run(size);
    Twin each(size);
    for (Twin* t : {&run, &each})
        lay_out(*t, c, text);
    const std::vector<PassCuts> cuts = cuts_of(c);
    values::AreaRoads(run.area).pass_cut_run_above_hint(run.data.at(run.area.reference(text)), c.length,
                                                        cuts);
    const std::uint8_t* from = each.data.at(each.area.reference(text));
    for (const PassCuts cut : cuts)
        ASSERT_TRUE(values::AreaRoads(each.area).pass_in_a_row(
            {cut.first, static_cast<std::uint16_t>(cut.second - cut.first),
             static_cast<std::uint16_t>(c.length - cut.second)},
            {from, from + cut.first, from + cut.second}));
    EXPECT_GT(values::AreaRoads(run.area).cuts_skipped(), cuts.size() / 2);
    EXPECT_EQ(std::memcmp(run.data.at(0), each.data.at(0), size), 0);
    EXPECT_EQ(run.area.allocation_count(), each.area.allocation_count());
}

INSTANTIATE_TEST_SUITE_P(PassCycles, PassCyclesTwin, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CycleCase>& param) { return param.param.name; });

} // namespace
