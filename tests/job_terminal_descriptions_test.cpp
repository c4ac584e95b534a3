// The whole program under the terminal descriptions users have, in a real terminal (tmux): the title
// screen, a job written to the screen and what the shell finds after the end are the same cell for cell
// whatever the description, padding marks and all.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::TempDir;
using test_support::title_screen;
using test_support::TmuxSession;

// The shell's next output after the program: where it lands shows where the program left the cursor,
// and anything left unsent or sent raw at the end shows in front of it.
// The program's process id is left in .pid.
void write_runner(const TempDir& dir, const std::string& term) {
    dir.write("run.sh", "#!/bin/sh\nTERM=" + term + " sh -c 'echo $$ > .pid; exec " +
                            test_support::shell_quote(TALVEN_BINARY) +
                            "'\nstatus=$?\nprintf 'SHELL %s\\n' $status\nexit $status\n");
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
}

std::vector<std::string> blank_rows() {
    return std::vector<std::string>(25);
}

class JobTerminalDescriptions : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        if (std::system(("infocmp " + std::string(GetParam()) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "no description of " << GetParam() << " is installed";
    }
    TempDir dir;
};

// Padding marks ($<5>) in the cursor moves, attribute and line-drawing strings of the older
// descriptions are the terminal library's business: none may reach the screen.
TEST_P(JobTerminalDescriptions, TitleScreenScreenJobAndTheEndAreExact) {
    dir.write("IN.TXT", "pear,apple\r\n\"fig, dried\"\r\nbanana\r\n\x1a");
    write_runner(dir, GetParam());
    TmuxSession session(dir.path(), (dir / "run.sh").string());
    // A frame may reach the pane in pieces: the rows are compared once they stop changing.
    session.wait_for(
        [&] { return session.rows() == title_screen() && session.cursor() == std::make_pair(5, 29); });
    EXPECT_EQ(session.rows(), title_screen());
    EXPECT_EQ(session.cursor(), std::make_pair(5, 29));

    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    std::vector<std::string> second_prompt = title_screen();
    second_prompt[4] += "IN.TXT";
    second_prompt[6] = "Enter output file name. Use 'LPT1:' for printer and 'SCRN:' for screen output.";
    second_prompt[8] = "---->";
    session.wait_for(
        [&] { return session.rows() == second_prompt && session.cursor() == std::make_pair(9, 6); });
    EXPECT_EQ(session.rows(), second_prompt);
    EXPECT_EQ(session.cursor(), std::make_pair(9, 6));

    session.type("SCRN:");
    session.key("Enter");
    ASSERT_EQ(session.exit_status(), 0);
    std::vector<std::string> after = blank_rows();
    after[0] = "apple";
    after[1] = "banana";
    after[2] = "fig, dried";
    after[3] = "pear";
    after[5] = "SHELL 0";
    session.wait_for([&] { return session.rows() == after; });
    EXPECT_EQ(session.rows(), after);
    // Attributes off, the normal character set back: the shell's text is plain.
    const std::vector<std::string> styled = session.rows(true);
    ASSERT_GT(styled.size(), 5u);
    EXPECT_EQ(styled[5], "SHELL 0");
    EXPECT_TRUE(session.terminal_restored());
}

// A fatal signal hands the terminal back from the signal handler, with the same strings.
TEST_P(JobTerminalDescriptions, FatalSignalAtThePromptLeavesAPlainTerminal) {
    write_runner(dir, GetParam());
    TmuxSession session(dir.path(), (dir / "run.sh").string());
    ASSERT_TRUE(session.wait_for_text("-->"));
    ASSERT_TRUE(session.wait_for([&] { return dir.exists(".pid"); }));
    const pid_t program = std::stoi(dir.read(".pid"));
    ASSERT_GT(program, 0);
    kill(program, SIGSEGV);
    ASSERT_TRUE(session.wait_for_text("SHELL 139"));
    const std::vector<std::string> rows = session.rows();
    ASSERT_GT(rows.size(), 5u);
    const std::vector<std::string> title = title_screen();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
              std::vector<std::string>(title.begin(), title.begin() + 4));
    // What the shell says of the signal follows the prompt; then the shell's own line.
    EXPECT_EQ(rows[4].rfind("Enter input file name... -->", 0), 0u) << rows[4];
    EXPECT_EQ(rows[5], "SHELL 139");
    EXPECT_EQ(session.screen().find("$<"), std::string::npos);
    const std::vector<std::string> styled = session.rows(true);
    ASSERT_GT(styled.size(), 5u);
    EXPECT_EQ(styled[5], "SHELL 139") << "attributes and character set put back";
    EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(Terms, JobTerminalDescriptions,
                         testing::Values("vt100", "vt102", "vt220", "ansi", "linux", "screen",
                                         "xterm-256color", "tmux-256color", "rxvt"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
