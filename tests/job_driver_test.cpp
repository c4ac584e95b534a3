// The job driver on the fake platform: the title screen cell by cell, the rows moving down under a
// long name, the working screen, and the whole job's result and end.
#include "tests/models/fake_system.h"
#include "tests/support/run_program.h"
#include "tests/support/text_forms.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::disk_file_bytes;
using test_support::FakeSystem;

std::string trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

TEST(JobDriver, TitleScreenAfterBothNames) {
    FakeSystem f;
    f.fake.keyboard.type("IN.TXT\rOUT.TXT\r");
    const auto end = f.run_job();
    EXPECT_EQ(end.exit_status, 1); // there is no IN.TXT: the trap ends the job quietly
    struct Row {
        int row;
        std::string text;
    };
    const Row rows[] = {{1, std::string(34, ' ') + "TALVEN SORT"},
                        {2, std::string(34, ' ') + "-----------"},
                        {3, "5000 entry limit."},
                        {4, ""},
                        {5, "Enter input file name... -->IN.TXT"},
                        {6, ""},
                        {7, "Enter output file name. Use 'LPT1:' for printer and 'SCRN:' for screen output."},
                        {8, ""},
                        {9, "---->OUT.TXT"},
                        {10, ""},
                        {23, sortjob::kFirstCredit},
                        {25, ""}};
    for (const Row& r : rows)
        EXPECT_EQ(trimmed(f.fake.row_text(r.row - 1)), r.text) << "row " << r.row;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(f.fake.video.shown(r, c).attr, 7) << r << "," << c;
    // The trap's line end leaves the cursor two rows below the output name.
    EXPECT_EQ(f.sys.screen.row(), 11);
    EXPECT_EQ(f.sys.screen.column(), 1);
    EXPECT_FALSE(f.dir.exists("OUT.TXT"));
}

TEST(JobDriver, ALongNameMovesTheLaterRowsDown) {
    FakeSystem f;
    const std::string long_name(60, 'N');
    f.fake.keyboard.type(long_name + "\rOUT\r");
    f.run_job();
    EXPECT_EQ(trimmed(f.fake.row_text(4)), "Enter input file name... -->" + long_name.substr(0, 52));
    EXPECT_EQ(trimmed(f.fake.row_text(5)), long_name.substr(52));
    EXPECT_EQ(trimmed(f.fake.row_text(7)),
              "Enter output file name. Use 'LPT1:' for printer and 'SCRN:' for screen output.");
    EXPECT_EQ(trimmed(f.fake.row_text(9)), "---->OUT");
}

TEST(JobDriver, WholeJobWritesTheSortedFileAndEndsNormally) {
    FakeSystem f;
    f.dir.write("IN.TXT", "delta,alpha\r\n\"charlie, bravo\"\r\n\x1a");
    f.fake.keyboard.type("IN.TXT\rOUT.TXT\r");
    const auto end = f.run_job();
    EXPECT_EQ(end.kind, control::EndKind::Normal);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(f.dir.read("OUT.TXT"), disk_file_bytes({"alpha", "charlie, bravo", "delta"}));
    EXPECT_EQ(f.job->counters.marquee_calls, 1u); // three entries: only the driver's own step
    EXPECT_EQ(f.fake.low.end_kind, 0);
    EXPECT_EQ(f.handed_back, 1);
    // The screen was cleared before writing, and the end adds a line end.
    EXPECT_EQ(f.fake.screen_text(), std::string(24, '\n')); // all 25 rows blank
    EXPECT_EQ(f.sys.screen.row(), 2);
}

TEST(JobDriver, StartModeThreeIsPutBackAtTheEnd) {
    FakeSystem f(3);
    f.fake.keyboard.type("NONE\rSCRN:\r");
    f.run_job();
    EXPECT_EQ(f.fake.video.get_mode(), 3);
    EXPECT_EQ(f.fake.screen_text(), std::string(24, '\n')); // all 25 rows blank
}

TEST(JobDriver, BreakAtTheFirstPromptEndsWithKindThree) {
    FakeSystem f;
    const auto end = f.run_job(); // no keys: the break flag goes up at the first key wait
    EXPECT_EQ(end.kind, control::EndKind::Failure);
    EXPECT_EQ(end.exit_status, 3);
    EXPECT_EQ(trimmed(f.fake.row_text(5)), "*Break*");
    EXPECT_EQ(f.sys.screen.row(), 7);
    platform::clear_break();
}

TEST(JobDriver, OutOfStringSpaceDuringTheSortLeavesAnExistingOutput) {
    FakeSystem f;
    std::string input;
    for (int i = 0; i < 4502; ++i)
        input += std::string(1, static_cast<char>('a' + i % 26)) + "\r\n";
    f.dir.write("IN.TXT", input + "\x1a");
    f.dir.write("OUT.TXT", "keep me");
    f.fake.keyboard.type("IN.TXT\rOUT.TXT\r");
    const auto end = f.run_job();
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(f.sys.errors.last_code, control::error::kOutOfStringSpace);
    EXPECT_EQ(f.dir.read("OUT.TXT"), "keep me");
}

// A paced marquee, as the user watches it: at every step's wait the working text stands on row 1
// with that step's character, and only it, in attribute 15, the positions going round 2..15 from
// the first; each step of the job waits once. The job ends, writes and fails exactly as without the
// pace, to the last byte of the data area and cell of the screen. Cases: a roomy area, where steps
// would otherwise wait in runs; an area full to its last bytes, where every piece meets its end; and
// a sort that runs out of string space.
TEST(JobDriver, APacedJobShowsEveryStepAndEndsAsAnUnpacedOne) {
    struct Case {
        const char* what;
        std::string input;
        int exit_status;
    };
    std::string cyclic;
    for (int i = 0; i < 4502; ++i)
        cyclic += std::string(1, static_cast<char>('a' + i % 26)) + "\r\n";
    const Case cases[] = {{"roomy", test_support::random_entries(400, 2, 7), 0},
                          {"full", test_support::random_entries(4498, 1, 3), 0},
                          {"out_of_string_space", cyclic + "\x1a", 1}};
    const std::string working = "-TALVEN WORKING-";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem paced;
        FakeSystem unpaced;
        std::vector<int> highlights; // the columns, from 1, highlighted at each wait
        bool only_the_step_shows = true;
        paced.fake.timer.pace_marquee(20, [&] {
            only_the_step_shows &= trimmed(paced.fake.row_text(0)) == working;
            int highlighted = 0;
            for (int column = 0; column < platform::kMaxColumns; ++column) {
                if (paced.fake.video.shown(0, column).attr == 15) {
                    only_the_step_shows &= highlighted == 0;
                    highlighted = column + 1;
                }
            }
            highlights.push_back(highlighted);
        });
        for (FakeSystem* f : {&paced, &unpaced}) {
            f->dir.write("IN.TXT", c.input);
            f->fake.keyboard.type("IN.TXT\rOUT.TXT\r");
        }
        const auto paced_end = paced.run_job();
        const auto unpaced_end = unpaced.run_job();
        EXPECT_EQ(paced_end.exit_status, c.exit_status);
        EXPECT_EQ(unpaced_end.exit_status, c.exit_status);
        EXPECT_TRUE(only_the_step_shows);
        ASSERT_EQ(highlights.size(), paced.job->counters.marquee_calls);
        if (c.exit_status == 0) {
            EXPECT_GT(highlights.size(), 100u);
        }
        for (std::size_t k = 0; k < highlights.size(); ++k)
            ASSERT_EQ(highlights[k], static_cast<int>(2 + k % 14)) << "step " << k;
        EXPECT_EQ(paced.job->counters.marquee_calls, unpaced.job->counters.marquee_calls);
        EXPECT_EQ(paced.job->counters.exchanges, unpaced.job->counters.exchanges);
        EXPECT_EQ(paced.job->counters.comparisons, unpaced.job->counters.comparisons);
        EXPECT_EQ(paced.dir.exists("OUT.TXT"), c.exit_status == 0);
        if (c.exit_status == 0) {
            EXPECT_EQ(paced.dir.read("OUT.TXT"), unpaced.dir.read("OUT.TXT"));
        }
        EXPECT_TRUE(std::equal(paced.sys.data.at(0), paced.sys.data.at(0) + paced.sys.data.size(),
                               unpaced.sys.data.at(0)));
        EXPECT_EQ(paced.sys.errors.last_code, unpaced.sys.errors.last_code);
        EXPECT_EQ(paced.fake.screen_text(), unpaced.fake.screen_text());
        EXPECT_TRUE(paced.sys.screen.state() == unpaced.sys.screen.state());
    }
}

} // namespace
