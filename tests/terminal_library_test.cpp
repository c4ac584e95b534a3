// The terminal library is loaded only when a terminal is taken: a run on pipes needs none, and a run
// on a terminal without it says why and ends before it touches the terminal.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::disk_file_bytes;
using test_support::run_program;
using test_support::TempDir;
using test_support::TmuxSession;

// Ways to hide the library: a directory searched first holds, under its name, something that is no
// library at all, or a library that holds only some of the calls (the one that holds the library's
// description calls, without the screen's).
enum class Hidden { NoLibrary, LibraryWithoutTheScreenCalls };

std::string path_of_the_description_calls() {
    void* library = dlopen(TALVEN_CURSES_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return {};
    Dl_info found{};
    if (dladdr(dlsym(library, "tigetstr"), &found) == 0 || found.dli_fname == nullptr) return {};
    return found.dli_fname;
}

class TerminalLibrary : public testing::TestWithParam<Hidden> {
  protected:
    void SetUp() override {
        if (!TALVEN_LOADS_CURSES) GTEST_SKIP() << "the terminal library is linked in";
        std::filesystem::create_directory(hiding / "lib");
        const std::filesystem::path stand_in = hiding / "lib" / TALVEN_CURSES_SONAME;
        if (GetParam() == Hidden::NoLibrary) {
            hiding.write(std::string("lib/") + TALVEN_CURSES_SONAME, "not a library\n");
            return;
        }
        const std::string partial = path_of_the_description_calls();
        if (partial.empty() || partial.find(TALVEN_CURSES_SONAME) != std::string::npos)
            GTEST_SKIP() << "the description calls are in the library itself";
        std::filesystem::create_symlink(partial, stand_in);
    }
    std::string setting() const { return "LD_LIBRARY_PATH=" + (hiding / "lib").string(); }

    TempDir hiding;
    TempDir dir;
};

TEST_P(TerminalLibrary, PipeJobRunsWithoutIt) {
    dir.write("IN.TXT", "pear\r\napple\r\n\x1a");
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n", {setting()});
    EXPECT_EQ(run.exit_status, 0) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes({"apple", "pear"}));
}

TEST_P(TerminalLibrary, TerminalRunWithoutItSaysSoAndLeavesTheTerminalAlone) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    dir.write("IN.TXT", "pear\r\napple\r\n\x1a");
    TmuxSession session(dir.path(), TALVEN_BINARY, setting());
    EXPECT_EQ(session.exit_status(), 3);
    // The one line of the message, as the pane wraps it, and nothing else.
    const std::vector<std::string> rows = session.rows();
    std::string message;
    std::size_t row = 0;
    for (; row < rows.size() && !rows[row].empty(); ++row)
        message += rows[row];
    EXPECT_EQ(message.rfind("talven-sort: the terminal library cannot be loaded: ", 0), 0u) << message;
    EXPECT_NE(message.find(TALVEN_CURSES_SONAME), std::string::npos) << message;
    for (; row < rows.size(); ++row)
        EXPECT_EQ(rows[row], "") << "row " << row + 1;
    EXPECT_TRUE(session.terminal_restored());
    EXPECT_EQ(session.pane_format("alternate_on"), "0");
    EXPECT_EQ(session.pane_format("keypad_flag"), "0");
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_FALSE(dir.exists("OUT.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Hidden, TerminalLibrary,
                         testing::Values(Hidden::NoLibrary, Hidden::LibraryWithoutTheScreenCalls),
                         [](const testing::TestParamInfo<Hidden>& param) {
                             return param.param == Hidden::NoLibrary
                                        ? std::string("NoLibrary")
                                        : std::string("LibraryWithoutTheScreenCalls");
                         });

} // namespace
