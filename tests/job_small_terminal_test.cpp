// The whole program in terminals smaller than its 80x25 screen (tmux): the window follows what is
// typed and written, nothing shown is lost at the end, and the size needed is told once, below it.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::TempDir;
using test_support::title_screen;
using test_support::TmuxSession;

// Thirty entries in reverse order: more than the screen's rows, so that the result scrolls.
std::string thirty_entries() {
    std::string input;
    for (int i = 30; i >= 1; --i)
        input += "entry" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
    return input + "\x1a";
}

std::vector<std::string> entries(int first, int last) {
    std::vector<std::string> rows;
    for (int i = first; i <= last; ++i)
        rows.push_back("entry" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return rows;
}

class JobSmallTerminal : public testing::Test {
  protected:
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        dir.write("IN.TXT", thirty_entries());
        // The shell's next output shows where the program left the cursor.
        dir.write("run.sh", "#!/bin/sh\n" + test_support::shell_quote(TALVEN_BINARY) +
                                "\nstatus=$?\nprintf 'SHELL %s\\n' $status\nexit $status\n");
        std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    }
    std::string runner() const { return (dir / "run.sh").string(); }
    TempDir dir;
};

TEST_F(JobSmallTerminal, TypingPastTheRightEdgeStaysInView) {
    TmuxSession session(dir.path(), runner(), "", 60, 20);
    ASSERT_TRUE(session.wait_for_text("-->"));
    EXPECT_EQ(session.row(5), "Enter input file name... -->");
    const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"; // to column 68 of 80
    session.type(typed);
    // Columns 18 to 77 of the screen: the cursor and the last columns typed, with a few to spare.
    const std::string shown = ("Enter input file name... -->" + typed).substr(17);
    session.wait_for([&] { return session.row(5) == shown && session.cursor() == std::make_pair(5, 52); });
    EXPECT_EQ(session.row(5), shown);
    EXPECT_EQ(session.row(1), std::string(17, ' ') + "TALVEN SORT");
    EXPECT_EQ(session.cursor(), std::make_pair(5, 52));
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
}

struct ScreenJob {
    const char* what;
    int width;
    int height;
    std::vector<std::string> title_rows; // the terminal's rows at the first prompt
    std::vector<std::string> end_rows;   // and after the end, the shell's next line included
};

void PrintTo(const ScreenJob& job, std::ostream* out) {
    *out << job.what;
}

std::vector<std::string> concat(std::vector<std::string> rows, const std::vector<std::string>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

const ScreenJob kScreenJobs[] = {
    // 80x24, a common default: only the screen's blank last row is out of view, and nobody is told.
    {"common_80x24", 80, 24, title_screen(24), concat(entries(10, 30), {"", "SHELL 0", ""})},
    // 60x20: the window follows the result down; the note stands below the last entry shown.
    {"small_60x20", 60, 20, title_screen(20),
     concat(entries(15, 30),
            {"", "TALVEN SORT needs a terminal of 80x25; this one is 60x20.", "SHELL 0", ""})},
};

class JobSmallTerminalScreenJob : public JobSmallTerminal, public testing::WithParamInterface<ScreenJob> {};

TEST_P(JobSmallTerminalScreenJob, EveryEntryWrittenLastIsShownAndTheShellStartsBelow) {
    const ScreenJob& job = GetParam();
    TmuxSession session(dir.path(), runner(), "", job.width, job.height);
    // A frame may reach the pane in pieces: the rows are compared once they stop changing.
    session.wait_for([&] { return session.rows() == job.title_rows; });
    EXPECT_EQ(session.rows(), job.title_rows);
    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    ASSERT_TRUE(session.answer("---->", "SCRN:"));
    EXPECT_EQ(session.exit_status(), 0);
    session.wait_for([&] { return session.rows() == job.end_rows; });
    EXPECT_EQ(session.rows(), job.end_rows);
    EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(Sizes, JobSmallTerminalScreenJob, testing::ValuesIn(kScreenJobs),
                         [](const testing::TestParamInfo<ScreenJob>& param) { return param.param.what; });

struct Resize {
    const char* what;
    int width, height;              // at the start
    int new_width, new_height;      // from the first prompt on
    std::vector<std::string> below; // the rows below the last entry and a blank one, the shell's included
};

void PrintTo(const Resize& resize, std::ostream* out) {
    *out << resize.what;
}

const Resize kResizes[] = {
    // Small at the start, whole at the end: nothing was out of view at the end.
    {"to_the_full_size", 60, 20, 80, 25, {"SHELL 0"}},
    // Made smaller: the top rows are out of view at the end, and the note keeps within the 40 columns.
    {"made_smaller",
     80,
     25,
     40,
     20,
     {"TALVEN SORT needs a terminal of 80x25;", "this one is 40x20.", "SHELL 0"}},
};

class JobSmallTerminalResized : public JobSmallTerminal, public testing::WithParamInterface<Resize> {};

TEST_P(JobSmallTerminalResized, TheSizeNoteTellsOfTheEnd) {
    const Resize& resize = GetParam();
    TmuxSession session(dir.path(), runner(), "", resize.width, resize.height);
    ASSERT_TRUE(session.wait_for_text("-->"));
    session.resize(resize.new_width, resize.new_height);
    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    ASSERT_TRUE(session.answer("---->", "SCRN:"));
    EXPECT_EQ(session.exit_status(), 0);
    std::vector<std::string> rows = session.rows();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    const auto last_entry = std::find(rows.begin(), rows.end(), "entry30");
    ASSERT_NE(last_entry, rows.end());
    // The row the cursor was left on may take the note's first line.
    std::vector<std::string> below(last_entry + 1, rows.end());
    if (!below.empty() && below.front().empty()) below.erase(below.begin());
    EXPECT_EQ(below, resize.below);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JobSmallTerminalResized, testing::ValuesIn(kResizes),
                         [](const testing::TestParamInfo<Resize>& param) { return param.param.what; });

} // namespace
