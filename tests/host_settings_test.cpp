// The start-up's check of the host settings, through the built program: a value a setting does not
// know ends it with status 2 and one line naming the setting before the job or the terminal is
// touched; the values the settings take run the job.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::run_program;
using test_support::TempDir;

constexpr const char* kNames = "IN.TXT\nOUT.TXT\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Refused: a mode with no such name (a blank counts), a pace out of range or not a whole number, a
// drive that names nothing, a file, a path through a file; and a control character is shown as an
// escape. Taken: unix in any letter case, the pace's bounds, empty settings, a directory.
TEST(HostSettings, AValueASettingDoesNotKnowIsRefusedWithOneLine) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    dir.write("FILE", "");
    const std::string file = (dir / "FILE").string();
    const struct {
        std::string setting;
        const char* shown; // what the line must hold; nullptr: the setting is taken
    } cases[] = {
        {"TALVEN_TEXT=garbage", "TALVEN_TEXT=garbage is refused"},
        {"TALVEN_TEXT=unix ", "TALVEN_TEXT=unix  is refused"},
        {"TALVEN_TEXT=dos\x1b[2J", "TALVEN_TEXT=dos\\033[2J is refused"},
        {"TALVEN_PACE=0", "TALVEN_PACE=0 is refused (out of range)"},
        {"TALVEN_PACE=1001", "TALVEN_PACE=1001 is refused (out of range)"},
        {"TALVEN_PACE=fast", "TALVEN_PACE=fast is refused (not a whole number)"},
        {"TALVEN_PACE=2.5", "TALVEN_PACE=2.5 is refused (not a whole number)"},
        {"TALVEN_PACE=-1", "TALVEN_PACE=-1 is refused (not a whole number)"},
        {"TALVEN_DRIVE_B=/nonexistent/drive", "TALVEN_DRIVE_B=/nonexistent/drive is refused (No such file"},
        {"TALVEN_DRIVE_C=" + file, "is refused (not a directory)"},
        {"TALVEN_DRIVE_Y=" + file + "/under", "is refused (Not a directory)"},
        {"TALVEN_TEXT=unix", nullptr},
        {"TALVEN_TEXT=UNIX", nullptr},
        {"TALVEN_TEXT=", nullptr},
        {"TALVEN_PACE=", nullptr},
        {"TALVEN_PACE=1000", nullptr},
        {"TALVEN_DRIVE_B=", nullptr},
        {"TALVEN_DRIVE_B=" + dir.path().string(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        std::filesystem::remove(dir / "OUT.TXT");
        const auto run = run_program(dir.path(), kNames, {c.setting});
        if (c.shown == nullptr) {
            EXPECT_EQ(run.exit_status, 0) << run.error;
            EXPECT_EQ(run.error, "");
            EXPECT_TRUE(dir.exists("OUT.TXT"));
            continue;
        }
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.output, "") << "no screen was written";
        EXPECT_FALSE(dir.exists("OUT.TXT"));
        const std::vector<std::string> lines = lines_of(run.error);
        ASSERT_EQ(lines.size(), 1u) << run.error;
        EXPECT_EQ(lines[0].rfind("talven-sort: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.shown), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("; it takes "), std::string::npos) << lines[0];
    }
}

// On a terminal the refusal comes before anything of the screen: the line before the program stays,
// the title never comes, and the terminal's settings are as they were.
TEST(HostSettings, ARefusalLeavesTheTerminalUntouched) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("start", "#!/bin/sh\nprintf 'before the program\\n'\nTALVEN_TEXT=garbage exec " +
                           test_support::shell_quote(TALVEN_BINARY) + "\n");
    std::filesystem::permissions(dir / "start", std::filesystem::perms::owner_all);
    test_support::TmuxSession session(dir.path(), (dir / "start").string());
    EXPECT_EQ(session.exit_status(), 2);
    EXPECT_TRUE(session.terminal_restored());
    EXPECT_TRUE(session.cursor_visible());
    const std::string screen = session.screen();
    EXPECT_EQ(screen.rfind("before the program\ntalven-sort: TALVEN_TEXT=garbage is refused", 0), 0u)
        << screen;
    EXPECT_EQ(screen.find("TALVEN SORT"), std::string::npos) << screen;
}

} // namespace
