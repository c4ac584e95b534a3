// A terminal whose description is not installed, or no TERM at all: the screen is drawn for a plain
// ANSI terminal, cell for cell as with a description, the job runs, and once the terminal is handed
// back one line on standard error says so. A description that is there is used without a word.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::tmux_available;

using test_support::TempDir;
using test_support::title_screen;
using test_support::TmuxSession;

struct TermCase {
    const char* what;
    const char* setting; // shell words that set TERM for the program
    const char* said;    // the line on standard error, "" for none
};

const TermCase kCases[] = {
    {"unknown", "TERM=nosuch",
     "talven-sort: TERM=nosuch names no terminal description here; the screen was drawn for a plain ANSI "
     "terminal\n"},
    {"empty", "TERM=", "talven-sort: TERM is not set; the screen was drawn for a plain ANSI terminal\n"},
    {"unset", "unset TERM;",
     "talven-sort: TERM is not set; the screen was drawn for a plain ANSI terminal\n"},
    {"installed", "TERM=xterm-256color", ""},
};

// keys_from: a redirection of standard input, "" for the terminal.
void write_runner(const TempDir& dir, const std::string& setting, const std::string& keys_from) {
    dir.write("run.sh", "#!/bin/sh\n" + setting + " exec " + test_support::shell_quote(TALVEN_BINARY) +
                            " 2>ERR" + keys_from + "\n");
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
}

// Keys from the terminal: the title screen and the prompt's cursor as with any description, then the
// sorted entries on the screen.
TEST(JobUnknownTerminal, KeysFromTheTerminalGetAWorkingScreen) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    for (const TermCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.TXT", "pear\r\napple\r\nfig\r\n\x1a");
        write_runner(dir, c.setting, "");
        TmuxSession session(dir.path(), (dir / "run.sh").string());
        session.wait_for(
            [&] { return session.rows() == title_screen() && session.cursor() == std::make_pair(5, 29); });
        EXPECT_EQ(session.rows(), title_screen());
        EXPECT_EQ(session.cursor(), std::make_pair(5, 29));
        ASSERT_TRUE(session.answer("-->", "IN.TXT"));
        ASSERT_TRUE(session.answer("---->", "SCRN:"));
        EXPECT_EQ(session.exit_status(), 0);
        const std::vector<std::string> rows = session.rows();
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
                  (std::vector<std::string>{"apple", "fig", "pear"}));
        EXPECT_TRUE(session.terminal_restored());
        EXPECT_TRUE(session.cursor_visible());
        EXPECT_EQ(dir.read("ERR"), c.said);
    }
}

// Keys from a pipe, the screen on the terminal: no description is loaded at all for the keys, and the
// plain strings reach the terminal as they are.
TEST(JobUnknownTerminal, KeysFromAPipeGetAWorkingScreen) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    for (const TermCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.TXT", "pear\r\napple\r\nfig\r\n\x1a");
        dir.write("KEYS", "IN.TXT\nSCRN:\n");
        write_runner(dir, c.setting, " <KEYS");
        TmuxSession session(dir.path(), (dir / "run.sh").string());
        EXPECT_EQ(session.exit_status(), 0);
        session.wait_for([&] { return session.row(1) == "apple"; });
        const std::vector<std::string> rows = session.rows();
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
                  (std::vector<std::string>{"apple", "fig", "pear"}));
        EXPECT_EQ(session.screen().find('\033'), std::string::npos);
        EXPECT_TRUE(session.terminal_restored());
        EXPECT_EQ(dir.read("ERR"), c.said);
    }
}

} // namespace
