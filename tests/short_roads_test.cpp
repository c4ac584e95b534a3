// The switch over the short roads: whole jobs on the fake platform end the same with every road off as
// with them on (output bytes, screen cells, the data area with its string area, the ErrorCode and the
// end), and while the switch is off no road counts a step taken.
#include "tests/models/fake_system.h"
#include "tests/support/short_roads_switch.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::FakeSystem;
using values::short_roads::Road;

struct JobCase {
    const char* name;
    std::string input;
    const char* output; // the name typed at the second prompt
    bool old_output;    // an output file of that name exists before the job
};

std::string entries(unsigned count, unsigned length, unsigned seed, const char* separator = "\r\n") {
    std::mt19937 rng(seed);
    std::string file;
    for (unsigned k = 0; k < count; ++k) {
        for (unsigned c = 0; c < length; ++c)
            file += static_cast<char>('-' + rng() % 80); // printing bytes past the quote and the comma
        file += separator;
    }
    return file + "\x1a";
}

// Quotes, blanks, tabs, commas and empty items between plain ones: every item road and its declines.
std::string mixed_items() {
    std::string file;
    for (int k = 0; k < 400; ++k) {
        switch (k % 6) {
        case 0:
            file += "  plain" + std::to_string(k) + ",\r\n";
            break;
        case 1:
            file += "\"quoted, " + std::to_string(k) + "\"\r\n";
            break;
        case 2:
            file += "\tafter a tab" + std::to_string(k) + "  \r\n";
            break;
        case 3:
            file += ",,";
            break;
        case 4:
            file += std::string(100, static_cast<char>('a' + k % 26)) + "\r\n";
            break;
        default:
            file += "trailing   ,x\r";
            break;
        }
    }
    return file + "\x1a";
}

std::vector<JobCase> job_cases() {
    return {
        {"two_chars", entries(4000, 2, 1), "OUT.TXT", false},
        {"one_char", entries(4498, 1, 2), "OUT.TXT", true},
        {"ten_chars", entries(1400, 10, 3, ","), "OUT.TXT", false},
        {"eighty_chars", entries(200, 80, 4), "OUT.TXT", false},
        {"mixed_items", mixed_items(), "OUT.TXT", false},
        {"to_the_screen", entries(300, 5, 5), "SCRN:", false},
        {"out_of_string_space", entries(4600, 1, 6), "OUT.TXT", true},
        {"too_many_entries", entries(5001, 0, 7, ","), "OUT.TXT", true},
    };
}

struct Outcome {
    control::EndKind kind;
    int exit_status;
    std::uint16_t error_code;
    std::string output;
    std::vector<std::uint8_t> cells; // code and attribute of every cell shown
    std::vector<std::uint8_t> data;  // the whole data area, string area included
    std::uint64_t marquee_calls;
    std::uint64_t comparisons;
};

Outcome run(const JobCase& c) {
    FakeSystem f;
    f.dir.write("IN.TXT", c.input);
    if (c.old_output) f.dir.write(c.output, "keep me");
    f.fake.keyboard.type(std::string("IN.TXT\r") + c.output + "\r");
    const control::ProgramEnd end = f.run_job();
    Outcome o{end.kind,
              end.exit_status,
              f.sys.errors.last_code,
              f.dir.exists(c.output) ? f.dir.read(c.output) : "",
              {},
              std::vector<std::uint8_t>(f.sys.data.at(0), f.sys.data.at(0) + f.sys.data.size()),
              f.job->counters.marquee_calls,
              f.job->counters.comparisons};
    for (int r = 0; r < 25; ++r)
        for (int col = 0; col < 80; ++col) {
            o.cells.push_back(f.fake.video.shown(r, col).code);
            o.cells.push_back(f.fake.video.shown(r, col).attr);
        }
    return o;
}

TEST(ShortRoads, WholeJobsEndTheSameWithEveryRoadOff) {
    std::array<std::uint64_t, values::short_roads::kRoads> taken_on{};
    for (const JobCase& c : job_cases()) {
        SCOPED_TRACE(c.name);
        Outcome on{}, off{};
        {
            const test_support::ShortRoadsSetTo roads(true);
            std::array<std::uint64_t, values::short_roads::kRoads> before{};
            for (std::size_t r = 0; r < before.size(); ++r)
                before[r] = values::short_roads::taken(static_cast<Road>(r));
            on = run(c);
            for (std::size_t r = 0; r < before.size(); ++r)
                taken_on[r] += values::short_roads::taken(static_cast<Road>(r)) - before[r];
        }
        {
            const test_support::ShortRoadsSetTo roads(false);
            const std::uint64_t before = values::short_roads::taken_in_all();
            off = run(c);
            EXPECT_EQ(values::short_roads::taken_in_all(), before) << "a road was taken with the switch off";
        }
        EXPECT_EQ(on.kind, off.kind);
        EXPECT_EQ(on.exit_status, off.exit_status);
        EXPECT_EQ(on.error_code, off.error_code);
        EXPECT_TRUE(on.output == off.output) << "the output bytes differ";
        EXPECT_TRUE(on.cells == off.cells) << "the screen's cells differ";
        EXPECT_TRUE(on.data == off.data) << "the data area differs";
        EXPECT_EQ(on.marquee_calls, off.marquee_calls);
        EXPECT_EQ(on.comparisons, off.comparisons);
    }
    // The cases reach every road that a job takes, so that each one's count is seen to work; a
    // temporary passed alone and three pieces in a row are taken only where a run cannot open, and
    // the end at once only where the host ends the program.
    for (const Road r :
         {Road::NewBlockRun, Road::PassCutRun, Road::PeriodImage, Road::PassRunAboveHint, Road::CycleSkip,
          Road::MarqueeDirectStep, Road::MarqueeRun, Road::MarqueeWholeStep, Road::LoaderRun,
          Road::LoaderIntegerCount, Road::WriterRun, Road::WriterIntegerIndex, Road::PlainItem,
          Road::DiskLine, Road::QuietScan, Road::PeriodStart, Road::PlainItemStart})
        EXPECT_NE(taken_on[static_cast<std::size_t>(r)], 0u)
            << "road " << static_cast<int>(r) << " never taken";
}

} // namespace
