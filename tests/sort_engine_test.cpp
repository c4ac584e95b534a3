// The sort engine and the marquee on the fake platform: the order it leaves, and its figures —
// comparisons, exchanges, marquee steps and the greatest depth of the bound stack.
#include "sortjob/progress_marquee.h"
#include "sortjob/sort_engine.h"
#include "tests/models/fake_system.h"
#include "tests/support/short_roads_switch.h"
#include "tests/support/values_support.h"
#include "values/string_area_roads.h"
#include "values/text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::FakeSystem;

class SortEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!f.job) {
            machine::start_system(f.sys);
            f.job.emplace(f.sys);
            machine::begin_job(f.sys);
        }
        values::assign_text(f.sys.strings, values::TextDescriptor{sortjob::job_layout::kDisplayText},
                            job().constants.working_text);
        job().set_number(sortjob::job_layout::kMarqueePosition, values::number_from_integer(2));
    }
    sortjob::Job& job() { return *f.job; }
    // Empties the job's variables and the string area for another input.
    void reset() {
        f.sys.data.zero(values::layout::kJobVariables, values::layout::kJobVariablesEnd);
        f.sys.strings.init_string_area();
        job().counters = {};
        SetUp();
    }

    void load(const std::vector<std::string>& entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            const auto text = test_support::make_text(f.sys.strings, e);
            values::assign_text(f.sys.strings, sortjob::entry_slot(static_cast<int>(i + 1)), text);
        }
        job().set_number(sortjob::job_layout::kEntryCount,
                         values::number_from_integer(static_cast<std::int16_t>(entries.size())));
    }
    std::vector<std::string> entries(std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 1; i <= n; ++i) {
            out.push_back(test_support::text_of(f.sys.strings, sortjob::entry_slot(static_cast<int>(i))));
        }
        return out;
    }
    void sort() { sortjob::sort_entries(job()); }

    FakeSystem f;
};

std::vector<std::string> byte_order(std::vector<std::string> v) {
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    return v;
}

std::vector<std::string> random_entries(std::size_t n, std::size_t max_length, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i) {
        std::string e(rng() % (max_length + 1), ' ');
        for (char& c : e)
            c = static_cast<char>(rng() % 256);
        v.push_back(e);
    }
    return v;
}

TEST_F(SortEngine, SortsIntoUnsignedByteOrderWithPrefixesFirst) {
    const std::vector<std::string> input = {"a", "Z", "ABC",  "AB", "",  "\xe9",
                                            "z", "B", "AZZZ", "b",  "A", "ABD"};
    load(input);
    sort();
    EXPECT_EQ(entries(input.size()), byte_order(input));
    EXPECT_TRUE(f.sys.strings.invariant_holds());
}

TEST_F(SortEngine, RandomInputsOfEverySizeComeOutSorted) {
    for (std::size_t n : {0u, 1u, 2u, 9u, 10u, 11u, 57u, 300u}) {
        SCOPED_TRACE(n);
        reset();
        const auto input = random_entries(n, 6, static_cast<unsigned>(n));
        load(input);
        sort();
        EXPECT_EQ(entries(n), byte_order(input));
        EXPECT_TRUE(f.sys.strings.invariant_holds());
    }
}

TEST_F(SortEngine, AscendingInputMakesNoExchangeAndAboutHalfNSquaredComparisons) {
    const int n = 300;
    std::vector<std::string> input;
    for (int i = 0; i < n; ++i)
        input.push_back(std::string(1, static_cast<char>(i / 26 + 'A')) + static_cast<char>('a' + i % 26));
    load(input);
    sort();
    // Each range of n >= 10 entries costs n - 1 comparisons and splits off its pivot; the last nine go
    // to the insertion pass, which compares each neighbour once.
    std::uint64_t expected = 8;
    for (int size = n; size >= 10; --size)
        expected += static_cast<std::uint64_t>(size - 1);
    EXPECT_EQ(job().counters.comparisons, expected);
    EXPECT_EQ(job().counters.exchanges, 0u);
    EXPECT_EQ(job().counters.marquee_calls, 0u);
    EXPECT_LE(job().counters.greatest_depth, 2);
    EXPECT_EQ(entries(n), input);
}

// A sort that exchanges nothing changes no cell for a long time; the display still gets its turns.
TEST_F(SortEngine, ALongSortWithoutExchangesLetsTheDisplayCatchUp) {
    struct CountingObserver : platform::ChangeObserver {
        void video_changed() override {}
        void video_idle() override { ++idles; }
        int idles = 0;
    } observer;
    f.fake.video.set_change_observer(&observer);
    load(std::vector<std::string>(500, "a"));
    sort();
    f.fake.video.set_change_observer(nullptr);
    EXPECT_EQ(job().counters.exchanges, 0u);
    EXPECT_GE(observer.idles, 30); // some 125,000 comparisons, two statements each
}

// A termination signal that arrives while a scan runs ends the sort at the scan's next display turn,
// within the comparison's statement: here it comes during a turn.
TEST_F(SortEngine, ATerminationDuringAScanEndsTheSortAtItsNextDisplayTurn) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    struct TerminatingObserver : platform::ChangeObserver {
        void video_changed() override {}
        void video_idle() override { platform::request_termination(platform::Ending::Terminate); }
    } observer;
    f.fake.video.set_change_observer(&observer);
    load(std::vector<std::string>(500, "a")); // j runs down every range: the 4,096th comparison is in a scan
    EXPECT_THROW(sort(), control::Termination);
    platform::clear_termination();
    f.fake.video.set_change_observer(nullptr);
    EXPECT_EQ(f.sys.position, control::statement_at(120, 1));
}

// A termination that comes from outside at any moment, as a signal does, while the sort's marquee
// steps wait: the program's ending makes them first, so that every partition exchange's step is
// counted and the screen, P and the string area agree with one another.
TEST(SortEngineSignal, ATerminationAtAnyMomentFindsTheWaitingStepsMade) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    int ended_in_the_sort = 0;
    for (int trial = 0; trial < 400 && ended_in_the_sort < 10; ++trial) {
        FakeSystem f;
        machine::start_system(f.sys);
        f.job.emplace(f.sys);
        machine::begin_job(f.sys);
        values::StringArea& area = f.sys.strings;
        const auto input = random_entries(4000, 3, static_cast<unsigned>(trial));
        for (int k = 1; k <= 4000; ++k)
            values::assign_text(area, sortjob::entry_slot(k),
                                test_support::make_text(area, input[static_cast<std::size_t>(k - 1)]));
        f.job->set_number(sortjob::job_layout::kEntryCount, values::number_from_integer(4000));
        values::assign_text(area, values::TextDescriptor{sortjob::job_layout::kDisplayText},
                            f.job->constants.working_text);
        f.job->set_number(sortjob::job_layout::kMarqueePosition, values::number_from_integer(2));
        sortjob::step_marquee(*f.job);
        std::thread signal([trial] {
            std::this_thread::sleep_for(std::chrono::microseconds(37 * (trial % 40)));
            platform::request_termination(platform::Ending::Terminate);
        });
        const control::ProgramEnd end = f.run([&f] { sortjob::sort_entries(*f.job); });
        signal.join();
        platform::clear_termination();
        if (end.ending == platform::Ending::None) continue; // the sort was over before the signal came
        ++ended_in_the_sort;
        const sortjob::SortCounters& counted = f.job->counters;
        // The driver's step, and one for each exchange made; the last step may be one whose exchange
        // the signal came before.
        EXPECT_GE(counted.marquee_calls, counted.partition_exchanges + 1) << "trial " << trial;
        EXPECT_LE(counted.marquee_calls, counted.partition_exchanges + 2) << "trial " << trial;
        int marked = 0;
        for (int c = 1; c < 15; ++c)
            if (f.fake.video.cell(0, 0, c).attr == 15) marked = c + 1;
        const int p = values::round_to_integer(f.job->number(sortjob::job_layout::kMarqueePosition));
        ASSERT_NE(marked, 0) << "trial " << trial;
        EXPECT_EQ(p, marked == 15 ? 2 : marked + 1) << "trial " << trial;
        EXPECT_TRUE(area.invariant_holds()) << "trial " << trial;
    }
    if (ended_in_the_sort == 0) GTEST_SKIP() << "every sort was over before its signal came";
}

// Steps wait only inside the sort's scope, which makes them when it ends; while they wait, debug
// builds refuse a look at the screen, the string area or P.
TEST_F(SortEngine, StepsWaitOnlyInTheirScopeAndNothingLooksMeanwhile) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    load(random_entries(100, 3, 5));
    sortjob::step_marquee_anew(job());
    EXPECT_EQ(job().marquee_run.steps, 0u) << "outside the scope each step is made at once";
    {
        const sortjob::WaitingSteps waiting(job());
        sortjob::step_marquee_anew(job());
        ASSERT_EQ(job().marquee_run.steps, 1u);
        EXPECT_TRUE(f.sys.strings.passes_waiting());
#ifndef NDEBUG
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(job().number(sortjob::job_layout::kMarqueePosition), "settle");
        EXPECT_DEATH(f.sys.screen.set_cursor(1, 1), "settle");
        EXPECT_DEATH(values::make_text(f.sys.strings, std::vector<std::uint8_t>{1}), "settle");
#endif
    }
    EXPECT_EQ(job().marquee_run.steps, 0u);
    EXPECT_FALSE(f.sys.strings.passes_waiting());
    EXPECT_EQ(values::round_to_integer(job().number(sortjob::job_layout::kMarqueePosition)), 4);
}

// An event that stays pending (none is taken while a failure is handled) has every statement of the
// scans poll for it, and the polling scans compare in full; the quiet scans place an entry by its
// first byte alone where it differs from the pivot's. Each input is sorted both ways: the same order,
// comparisons, exchanges and marquee steps, and the event still pending. Inputs with many empty
// entries (empty pivots), many that share their first bytes or are prefixes of one another, bytes
// above 0x7F and zero bytes.
TEST_F(SortEngine, AnEventLeftPendingChangesNothingInTheSort) {
    const test_support::ShortRoadsSetTo roads(true); // the quiet scans are what the polling ones check
    std::mt19937 rng(5);
    const auto made = [&](std::size_t n, const std::string& alphabet, std::size_t max_length) {
        std::vector<std::string> v;
        for (std::size_t k = 0; k < n; ++k) {
            std::string e(rng() % (max_length + 1), ' ');
            for (char& c : e)
                c = alphabet[rng() % alphabet.size()];
            v.push_back(e);
        }
        return v;
    };
    const std::vector<std::vector<std::string>> inputs = {
        random_entries(300, 4, 11),                // any bytes, up to four of them
        made(400, "ab", 1),                        // empty, "a" and "b" entries: many empty pivots
        made(400, "a\x80\xff", 4),                 // shared first bytes, prefixes, bytes above 0x7F
        made(400, std::string("\x00\x01z", 3), 3), // zero bytes among them
        std::vector<std::string>(50, ""),          // nothing but empty entries
    };
    for (std::size_t c = 0; c < inputs.size(); ++c) {
        SCOPED_TRACE(c);
        const auto& input = inputs[c];
        reset();
        load(input);
        sort();
        const auto quiet = job().counters;
        const auto sorted = entries(input.size());
        EXPECT_EQ(sorted, byte_order(input));

        reset();
        load(input);
        f.sys.errors.handling = 1;
        f.sys.events.pending = 1;
        sort();
        f.sys.errors.handling = 0;
        EXPECT_EQ(f.sys.events.pending, 1);
        f.sys.events.pending = 0;
        EXPECT_EQ(entries(input.size()), sorted);
        EXPECT_EQ(job().counters.comparisons, quiet.comparisons);
        EXPECT_EQ(job().counters.exchanges, quiet.exchanges);
        EXPECT_EQ(job().counters.marquee_calls, quiet.marquee_calls);
    }
}

TEST_F(SortEngine, UpToNineEntriesNeverStepTheMarquee) {
    for (std::size_t n = 2; n <= 9; ++n) {
        SCOPED_TRACE(n);
        reset();
        std::vector<std::string> input;
        for (std::size_t i = 0; i < n; ++i)
            input.push_back(std::string(1, static_cast<char>('z' - i)));
        load(input);
        sort();
        EXPECT_EQ(job().counters.marquee_calls, 0u);
        EXPECT_EQ(job().counters.partition_exchanges, 0u);
        EXPECT_EQ(entries(n), byte_order(input));
    }
}

TEST_F(SortEngine, TenEntriesMakeTheFirstPartitionPass) {
    std::vector<std::string> input;
    for (int i = 0; i < 10; ++i)
        input.push_back(std::string(1, static_cast<char>('j' - i)));
    load(input);
    sort();
    EXPECT_GE(job().counters.marquee_calls, 1u);
    EXPECT_EQ(job().counters.marquee_calls, job().counters.partition_exchanges);
    EXPECT_EQ(entries(10), byte_order(input));
}

TEST_F(SortEngine, EqualEntriesAreNeverExchanged) {
    load(std::vector<std::string>(200, "same"));
    sort();
    EXPECT_EQ(job().counters.exchanges, 0u);
}

TEST_F(SortEngine, DescendingInputEndsAscending) {
    std::vector<std::string> input;
    for (int i = 0; i < 100; ++i)
        input.push_back(std::to_string(1000 - i));
    load(input);
    sort();
    EXPECT_EQ(entries(100), byte_order(input));
}

TEST_F(SortEngine, DepthStaysAtTenOrBelowForFiveThousandEntries) {
    auto input = random_entries(4000, 1, 7);
    input.resize(5000); // a thousand empty entries, which take no string space
    std::shuffle(input.begin(), input.end(), std::mt19937(11));
    load(input);
    sort();
    EXPECT_LE(job().counters.greatest_depth, 10);
    EXPECT_TRUE(entries(5000) == byte_order(input));
}

TEST_F(SortEngine, FirstMarqueeStepHighlightsTheT) {
    f.sys.screen.set_cursor({1, 1});
    f.sys.screen.print_line(values::TextDescriptor{sortjob::job_layout::kDisplayText});
    sortjob::step_marquee(job());
    EXPECT_EQ(f.fake.row_text(0).substr(0, 16), "-TALVEN WORKING-");
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(f.fake.video.shown(0, c).attr, c == 1 ? 15 : 7) << c;
    EXPECT_EQ(values::round_to_integer(job().number(sortjob::job_layout::kMarqueePosition)), 3);
    EXPECT_EQ(f.sys.screen.row(), 2);
    EXPECT_EQ(f.sys.screen.column(), 1);
    EXPECT_EQ(f.sys.screen.state().print_attribute, 7);
    EXPECT_EQ(f.sys.errors.subroutine_depth, 0);
}

TEST_F(SortEngine, MarqueeCyclesThroughPositionsTwoToFifteen) {
    const std::string text = "-TALVEN WORKING-";
    for (int call = 0; call < 30; ++call) {
        const int p = 2 + call % 14;
        sortjob::show_marquee(job());
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(f.fake.video.shown(0, c).attr, c == p - 1 ? 15 : 7) << call;
        EXPECT_EQ(f.fake.row_text(0).substr(0, 16), text);
    }
    EXPECT_EQ(values::round_to_integer(job().number(sortjob::job_layout::kMarqueePosition)), 2 + 30 % 14);
    EXPECT_EQ(f.sys.strings.temporaries_alive(), 0);
}

// Positions off the whole numbers of a sort: the pieces' counts and the next position follow the
// Numbers' own rounding and sums (halves away from zero), and a position out of range fails where
// the first piece is cut.
TEST_F(SortEngine, MarqueeAtAnyPositionFollowsTheNumbers) {
    const std::string text = "-TALVEN WORKING-";
    for (const double at : {1.5, 2.5, 7.25, 14.5, 15.0}) {
        const values::Number p = values::number_from_double(at);
        job().set_number(sortjob::job_layout::kMarqueePosition, p);
        f.sys.screen.clear_screen();
        const int before = values::round_to_integer(values::add_numbers(p, values::number_from_integer(-1)));
        const int start = values::round_to_integer(p);
        const int after =
            values::round_to_integer(values::subtract_numbers(values::number_from_integer(16), p));
        sortjob::show_marquee(job());
        const std::string shown = text.substr(0, std::min(before, 16)) +
                                  (start <= 16 ? text.substr(start - 1, 1) : "") +
                                  text.substr(16 - std::min(after, 16));
        EXPECT_EQ(f.fake.row_text(0).substr(0, shown.size()), shown) << at;
        for (int c = 0; c < static_cast<int>(shown.size()); ++c)
            EXPECT_EQ(f.fake.video.shown(0, c).attr, c == std::min(before, 16) && start <= 16 ? 15 : 7) << at;
        const values::Number next = values::add_numbers(p, values::number_from_integer(1));
        const bool past_end = values::compare_numbers(values::number_from_integer(15), next) < 0;
        EXPECT_TRUE(job().number(sortjob::job_layout::kMarqueePosition) ==
                    (past_end ? values::number_from_integer(2) : next))
            << at;
    }
    struct Failing {
        double position;
        int code;
    };
    for (const Failing c : {Failing{40000.0, 6}, Failing{-1.0, 5}}) {
        job().set_number(sortjob::job_layout::kMarqueePosition, values::number_from_double(c.position));
        EXPECT_EQ(test_support::failure_code([&] { sortjob::show_marquee(job()); }), c.code) << c.position;
        EXPECT_EQ(f.sys.position, control::statement_at(310, 3)) << c.position;
        f.sys.strings.release_all_temporaries();
    }
}

// The marquee's direct road and its whole step must end alike, as a subroutine and alone: row 1's
// cells, the hardware cursor, the screen state, every byte of the data area (string area, P, the
// pool), the statement position, the subroutine stack and any failure, step after step. The states: a roomy
// area, one nearly full (the search runs to the end at every step), one too full for the largest piece, a
// hole below the entries, positions off the display text, a display text with a code that is no glyph, a text
// as wide as a row of 40 columns, a pending event, and something else printed on row 1 between the steps.
struct TwinCase {
    const char* name;
    int entries;           // one-character entries loaded before the steps
    std::size_t hole;      // bytes of a text freed below the entries, 0 for none
    int start;             // P before the first step
    const char* display;   // the display text
    int width;             // of the screen
    bool event;            // an event waits in the queue
    bool fails;            // whether some step raises a failure
    int scribble = 0;      // every so many steps something else is printed on row 1, 0 for never
    int reposition = 0;    // every so many steps P is set anew, to a position the steps have not met
    bool fraction = false; // and then to one that is not whole
};

void PrintTo(const TwinCase& c, std::ostream* out) {
    *out << c.name;
}

class MarqueeTwins : public ::testing::TestWithParam<TwinCase> {};

TEST_P(MarqueeTwins, DirectStepsEndAsTheWholeStep) {
    const TwinCase c = GetParam();
    struct Side {
        FakeSystem f;
        void prepare(const TwinCase& c) {
            machine::start_system(f.sys);
            f.job.emplace(f.sys);
            machine::begin_job(f.sys);
            if (c.width != 80) f.sys.screen.set_width(c.width);
            values::StringArea& area = f.sys.strings;
            const values::TextDescriptor hole = test_support::variable(300);
            if (c.hole != 0)
                values::assign_text(area, hole, test_support::make_text(area, std::string(c.hole, 'h')));
            for (int k = 1; k <= c.entries; ++k)
                values::assign_text(
                    area, sortjob::entry_slot(k),
                    test_support::make_text(area, std::string(1, static_cast<char>('!' + k % 90))));
            values::assign_text(area, values::TextDescriptor{sortjob::job_layout::kDisplayText},
                                test_support::make_text(area, c.display));
            if (c.hole != 0) values::assign_text(area, hole, area.empty_text());
            f.job->set_number(sortjob::job_layout::kMarqueePosition,
                              values::number_from_integer(static_cast<std::int16_t>(c.start)));
            if (c.event) {
                f.sys.events.pending = 1;
                f.sys.events.queue[0] = 1;
            }
        }
    };
    Side direct;
    Side whole;
    direct.prepare(c);
    whole.prepare(c);
    int failures = 0;
    for (int step = 0; step < 120; ++step) {
        if (c.scribble != 0 && step % c.scribble == c.scribble - 1) {
            const std::uint8_t mark[] = {'#'};
            for (Side* side : {&direct, &whole}) {
                side->f.sys.screen.set_cursor(1, 1 + step % 9);
                side->f.sys.screen.print_text(std::span<const std::uint8_t>(mark));
            }
        }
        if (c.reposition != 0 && step % c.reposition == c.reposition - 1) {
            const double at = 2 + step % 13 + (c.fraction ? 0.25 : 0);
            const values::Number anew = values::number_from_double(at);
            for (Side* side : {&direct, &whole})
                side->f.job->set_number(sortjob::job_layout::kMarqueePosition, anew);
        }
        // The job's steps on one side, the subroutine with the whole step on the other; every other
        // step shows the marquee alone, as the job driver's first call does.
        const bool alone = step % 2 == 1;
        const int by_direct = test_support::failure_code(
            [&] { alone ? sortjob::show_marquee(*direct.f.job) : sortjob::step_marquee(*direct.f.job); });
        const int by_whole = test_support::failure_code([&] {
            alone ? sortjob::show_marquee_in_full(*whole.f.job) : sortjob::step_marquee_in_full(*whole.f.job);
        });
        ASSERT_EQ(by_direct, by_whole) << "step " << step;
        if (by_direct != 0) {
            ++failures;
            direct.f.sys.strings.release_all_temporaries();
            whole.f.sys.strings.release_all_temporaries();
        }
        ASSERT_EQ(direct.f.sys.position, whole.f.sys.position) << "step " << step;
        ASSERT_EQ(direct.f.sys.pending_returns, whole.f.sys.pending_returns) << "step " << step;
        ASSERT_EQ(direct.f.sys.stack_pointer, whole.f.sys.stack_pointer) << "step " << step;
        ASSERT_EQ(direct.f.sys.errors.subroutine_depth, whole.f.sys.errors.subroutine_depth)
            << "step " << step;
        ASSERT_EQ(direct.f.sys.errors.level_mark, whole.f.sys.errors.level_mark) << "step " << step;
        ASSERT_EQ(direct.f.job->counters.marquee_calls, whole.f.job->counters.marquee_calls)
            << "step " << step;
        ASSERT_TRUE(direct.f.sys.screen.state() == whole.f.sys.screen.state()) << "step " << step;
        ASSERT_EQ(direct.f.sys.events.pending, whole.f.sys.events.pending) << "step " << step;
        const platform::VideoMemory& a = direct.f.fake.video;
        const platform::VideoMemory& b = whole.f.fake.video;
        ASSERT_EQ(a.cursor_row(0), b.cursor_row(0)) << "step " << step;
        ASSERT_EQ(a.cursor_column(0), b.cursor_column(0)) << "step " << step;
        ASSERT_EQ(a.border(), b.border()) << "step " << step;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < platform::kMaxColumns; ++column)
                ASSERT_EQ(a.cell(0, row, column), b.cell(0, row, column))
                    << "step " << step << " at " << column;
        ASSERT_EQ(direct.f.sys.strings.search_start(), whole.f.sys.strings.search_start()) << "step " << step;
        ASSERT_EQ(direct.f.sys.strings.allocation_count(), whole.f.sys.strings.allocation_count())
            << "step " << step;
        ASSERT_EQ(std::memcmp(direct.f.sys.data.at(0), whole.f.sys.data.at(0), direct.f.sys.data.size()), 0)
            << "step " << step;
        ASSERT_TRUE(direct.f.sys.strings.invariant_holds()) << "step " << step;
    }
    EXPECT_EQ(failures > 0, c.fails) << failures;
}

INSTANTIATE_TEST_SUITE_P(
    SortEngine, MarqueeTwins,
    // The area holds 18,238 bytes for blocks; the display text takes 18, an entry 4.
    ::testing::Values(
        TwinCase{"roomy", 100, 0, 2, "-TALVEN WORKING-", 80, false, false},
        TwinCase{"nearly_full", 4550, 0, 2, "-TALVEN WORKING-", 80, false, false},
        TwinCase{"room_for_three", 4549, 0, 2, "-TALVEN WORKING-", 80, false, false},
        TwinCase{"too_full", 4552, 0, 2, "-TALVEN WORKING-", 80, false, true},
        TwinCase{"hole_below", 4000, 10, 2, "-TALVEN WORKING-", 80, false, false},
        TwinCase{"hole_below_full", 4530, 10, 2, "-TALVEN WORKING-", 80, false, false},
        TwinCase{"position_one", 100, 0, 1, "-TALVEN WORKING-", 80, false, false},
        TwinCase{"past_the_text", 100, 0, 17, "-TALVEN WORKING-", 80, false, true},
        TwinCase{"control_code", 100, 0, 2, "-TALVEN\x07WORKING-", 80, false, false},
        TwinCase{"row_wide", 100, 0, 2, "0123456789012345678901234567890123456789", 40, false, false},
        TwinCase{"event_waiting", 100, 0, 2, "-TALVEN WORKING-", 80, true, false},
        TwinCase{"row_written_between", 100, 0, 2, "-TALVEN WORKING-", 80, false, false, 5},
        TwinCase{"position_set_between", 100, 0, 2, "-TALVEN WORKING-", 80, false, false, 0, 3},
        TwinCase{"fraction_set_between", 100, 0, 2, "-TALVEN WORKING-", 80, false, false, 0, 4, true}),
    [](const ::testing::TestParamInfo<TwinCase>& param_info) { return std::string(param_info.param.name); });

} // namespace

namespace {

// The sort with the marquee's effects left for later, against the same sort with every step's
// effects made at once: at each of the display's turns and at the end, every byte of the data area,
// every cell and cursor of the screen, the screen layer's state, the string area's search state and
// the figures are the same. The shapes: a roomy area, areas nearly full where runs of passes meet the
// end of their block and the search runs to the end, an area so full that every pass is cut above
// the hint, a hole below the entries, and a termination signal taken at one of the display's turns.
struct DeferCase {
    const char* name;
    int entries;
    std::size_t length;   // of each random entry
    std::size_t hole;     // bytes of a text freed below the entries, 0 for none
    int terminate_at = 0; // the display's turn at which a termination is requested, 0 for none
    int failure = 0;      // the ErrorCode the sort ends with, 0 for none
    int start = 2;        // P at the driver's first step, whose pieces must fit
    bool skips = false;   // whether runs above the hint skip whole cycles of their passes
};

void PrintTo(const DeferCase& c, std::ostream* out) {
    *out << c.name;
}

struct Snapshot {
    std::vector<std::uint8_t> data;
    std::vector<platform::Cell> cells;
    int cursor_row, cursor_column;
    values::Offset search_start, hint;
    std::uint8_t count;
    bool operator==(const Snapshot&) const = default;
};

class DeferredMarquee : public ::testing::TestWithParam<DeferCase> {};

TEST_P(DeferredMarquee, SortEndsAndShowsAsWithEveryStepMadeAtOnce) {
    const test_support::ShortRoadsSetTo roads(true); // the road itself is what is tested
    const DeferCase c = GetParam();
    struct Side : platform::ChangeObserver {
        FakeSystem f;
        std::vector<Snapshot> turns;
        int terminate_at = 0;
        Snapshot snapshot() {
            Snapshot s{std::vector<std::uint8_t>(f.sys.data.at(0), f.sys.data.at(0) + f.sys.data.size()),
                       {},
                       f.fake.video.cursor_row(0),
                       f.fake.video.cursor_column(0),
                       f.sys.strings.search_start(),
                       f.sys.strings.lowest_free_hint(),
                       f.sys.strings.allocation_count()};
            for (int row = 0; row < platform::kRows; ++row)
                for (int column = 0; column < platform::kMaxColumns; ++column)
                    s.cells.push_back(f.fake.video.cell(0, row, column));
            return s;
        }
        void video_changed() override {}
        void video_idle() override {
            turns.push_back(snapshot());
            if (static_cast<int>(turns.size()) == terminate_at)
                platform::request_termination(platform::Ending::Terminate);
        }
        void prepare(const DeferCase& c, bool deferring) {
            machine::start_system(f.sys);
            f.job.emplace(f.sys);
            machine::begin_job(f.sys);
            f.job->marquee_run.allowed = deferring;
            terminate_at = c.terminate_at;
            values::StringArea& area = f.sys.strings;
            const values::TextDescriptor hole = test_support::variable(300);
            if (c.hole != 0)
                values::assign_text(area, hole, test_support::make_text(area, std::string(c.hole, 'h')));
            const auto input = random_entries(static_cast<std::size_t>(c.entries), c.length, 5);
            for (int k = 1; k <= c.entries; ++k) {
                std::string e = input[static_cast<std::size_t>(k - 1)];
                e.resize(c.length, 'x'); // every entry of the same length, so the area's fill is known
                values::assign_text(area, sortjob::entry_slot(k), test_support::make_text(area, e));
            }
            f.job->set_number(sortjob::job_layout::kEntryCount,
                              values::number_from_integer(static_cast<std::int16_t>(c.entries)));
            values::assign_text(area, values::TextDescriptor{sortjob::job_layout::kDisplayText},
                                f.job->constants.working_text);
            if (c.hole != 0) values::assign_text(area, hole, area.empty_text());
            f.sys.screen.set_cursor({1, 1});
            f.sys.screen.print_line(values::TextDescriptor{sortjob::job_layout::kDisplayText});
            f.job->set_number(sortjob::job_layout::kMarqueePosition,
                              values::number_from_integer(static_cast<std::int16_t>(c.start)));
            sortjob::step_marquee(*f.job);
            f.fake.video.set_change_observer(this);
        }
        // The sort as the job runs it, its ending taken by the machine's failure route; how the
        // program ended: the request to end (as a negative number), or the exit status.
        int sort() {
            const control::ProgramEnd end = f.run([this] { sortjob::sort_entries(*f.job); });
            platform::clear_termination();
            f.fake.video.set_change_observer(nullptr);
            return end.ending != platform::Ending::None ? -static_cast<int>(end.ending) : end.exit_status;
        }
    };
    Side deferred;
    Side at_once;
    deferred.prepare(c, true);
    at_once.prepare(c, false);
    const int deferred_end = deferred.sort();
    const int at_once_end = at_once.sort();
    EXPECT_EQ(deferred_end, at_once_end);
    EXPECT_EQ(deferred_end, c.terminate_at != 0 ? -static_cast<int>(platform::Ending::Terminate)
                                                : (c.failure != 0 ? 3 : 0));
    if (c.failure != 0) {
        EXPECT_NE(deferred.f.fake.screen_text().find(control::error_message(c.failure)), std::string::npos);
    }
    ASSERT_EQ(deferred.turns.size(), at_once.turns.size());
    for (std::size_t k = 0; k < deferred.turns.size(); ++k)
        ASSERT_TRUE(deferred.turns[k] == at_once.turns[k]) << "turn " << k;
    EXPECT_TRUE(deferred.snapshot() == at_once.snapshot());
    EXPECT_TRUE(deferred.f.sys.screen.state() == at_once.f.sys.screen.state());
    EXPECT_EQ(deferred.f.sys.position, at_once.f.sys.position);
    EXPECT_EQ(deferred.f.job->counters.marquee_calls, at_once.f.job->counters.marquee_calls);
    EXPECT_EQ(deferred.f.job->counters.exchanges, at_once.f.job->counters.exchanges);
    EXPECT_GT(deferred.f.job->counters.partition_exchanges, c.failure != 0 ? 0u : 100u);
    EXPECT_TRUE(deferred.f.sys.strings.invariant_holds());
    EXPECT_EQ(values::AreaRoads(deferred.f.sys.strings).cuts_skipped() != 0, c.skips)
        << values::AreaRoads(deferred.f.sys.strings).cuts_skipped();
}

INSTANTIATE_TEST_SUITE_P(
    SortEngine, DeferredMarquee,
    testing::Values(DeferCase{"roomy", 1000, 3, 0}, DeferCase{"two_characters", 4000, 2, 0},
                    DeferCase{"nearly_full", 4400, 2, 0}, DeferCase{"brim_full", 4540, 2, 0, 0, 0, 2, true},
                    DeferCase{"one_character", 4498, 1, 0, 0, 0, 2, true},
                    DeferCase{"long_entries", 200, 80, 0}, DeferCase{"hole_below", 3000, 2, 3000},
                    DeferCase{"terminated", 4000, 2, 0, 3},
                    DeferCase{"out_of_string_space", 4552, 2, 0, 0, control::error::kOutOfStringSpace, 8}),
    [](const ::testing::TestParamInfo<DeferCase>& param_info) { return std::string(param_info.param.name); });

} // namespace
