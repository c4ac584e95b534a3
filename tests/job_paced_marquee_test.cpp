// The whole program with its marquee paced (TALVEN_PACE), where a user watches it: the highlight seen
// moving in a real terminal (tmux), the job's result unchanged, and every ending still at once. The
// values the setting refuses are tested with the other settings'.
#include "tests/support/run_program.h"
#include "tests/support/text_forms.h"
#include "tests/support/tmux_session.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::tmux_available;

using namespace std::chrono_literals;
using test_support::run_program;
using test_support::TempDir;
using test_support::TmuxSession;

constexpr const char* kWorking = "-TALVEN WORKING-";
constexpr const char* kRefusal =
    "talven-sort: TALVEN_PACE takes a whole number of steps per second, 1 to 1000";

// A row as tmux captures it with its attributes: the characters, and the one of them drawn in any
// attribute but the plain one (none when no character or more than one is).
struct MarkedRow {
    std::string text;
    std::optional<std::size_t> marked;
};

// Reads the row's select-graphic-rendition sequences: a character drawn while one other than a
// plain reset is in force is marked.
MarkedRow marked_row(const std::string& captured) {
    MarkedRow row;
    bool plain = true;
    int marks = 0;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        if (captured[i] == '\x1b' && i + 1 < captured.size() && captured[i + 1] == '[') {
            const std::size_t end = captured.find('m', i);
            if (end == std::string::npos) break;
            const std::string parameters = captured.substr(i + 2, end - i - 2);
            plain = parameters.empty() || parameters == "0" || parameters == "39" || parameters == "49";
            i = end;
            continue;
        }
        if (!plain) {
            row.marked = row.text.size();
            ++marks;
        }
        row.text.push_back(captured[i]);
    }
    if (marks != 1) row.marked.reset();
    return row;
}

// Row 1 as the terminal shows it now.
MarkedRow working_row(TmuxSession& session) {
    const std::vector<std::string> rows = session.rows(true);
    return rows.empty() ? MarkedRow{} : marked_row(rows[0]);
}

bool shows_a_step(const MarkedRow& row) {
    return row.text == kWorking && row.marked.has_value();
}

// A job whose sort makes hundreds of marquee steps, started in tmux at this pace, the names typed.
class PacedTerminalJob : public ::testing::Test {
  protected:
    void start(const std::string& pace) {
        dir.write("IN.TXT", test_support::random_entries(300, 2, 11));
        dir.write("OUT.TXT", "old contents");
        session.emplace(dir.path(), TALVEN_BINARY, "TALVEN_PACE=" + pace);
        ASSERT_TRUE(session->answer("-->", "IN.TXT"));
        ASSERT_TRUE(session->answer("---->", "OUT.TXT"));
        ASSERT_TRUE(session->wait_for([&] { return shows_a_step(working_row(*session)); }))
            << session->screen_with_attributes();
    }
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
    std::optional<TmuxSession> session;
};

// At 20 steps a second two looks a quarter of a second apart see the highlight at different places.
// A look that comes late may find it gone round to where it was, so a few pairs are tried.
TEST_F(PacedTerminalJob, TheHighlightIsSeenMoving) {
    start("20");
    bool moved = false;
    for (int pair = 0; pair < 5 && !moved; ++pair) {
        const MarkedRow first = working_row(*session);
        std::this_thread::sleep_for(250ms);
        const MarkedRow second = working_row(*session);
        ASSERT_TRUE(shows_a_step(first)) << first.text;
        ASSERT_TRUE(shows_a_step(second)) << second.text;
        moved = first.marked != second.marked;
    }
    EXPECT_TRUE(moved) << "the highlight stood still";
    EXPECT_EQ(session->exit_status(0ms), -1) << "the job ended at once";
}

struct Ending {
    const char* what;
    int signal_number; // 0: the break key, twice
    int exit_status;
};

class PacedTerminalJobEnding : public PacedTerminalJob, public ::testing::WithParamInterface<Ending> {};

// At a pace of one step a second, an ending that comes just after a step, at the start of its wait,
// ends the program within moments, not at the next step, with the terminal handed back and the old
// file kept. Measured from the signal (or the second key) to the program's exit.
TEST_P(PacedTerminalJobEnding, EndsAtOnceWithTheTerminalHandedBack) {
    start("1");
    const pid_t program = session->program_pid();
    ASSERT_NE(program, 0);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    ASSERT_GE(exited, 0);
    const MarkedRow seen = working_row(*session);
    ASSERT_TRUE(session->wait_for([&] { return working_row(*session).marked != seen.marked; }, 5s))
        << "no step came: " << session->screen_with_attributes();
    std::chrono::steady_clock::time_point sent;
    if (GetParam().signal_number != 0) {
        sent = std::chrono::steady_clock::now();
        kill(program, GetParam().signal_number);
    } else {
        session->key("C-c");
        std::this_thread::sleep_for(50ms);
        sent = std::chrono::steady_clock::now();
        session->key("C-c");
    }
    pollfd gone{exited, POLLIN, 0};
    ASSERT_EQ(poll(&gone, 1, 5000), 1) << "the program did not end";
    const auto took = std::chrono::steady_clock::now() - sent;
    close(exited);
    EXPECT_LT(took, 600ms) << "the wait outlived the ending by "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(session->exit_status(), GetParam().exit_status);
    EXPECT_TRUE(session->terminal_restored());
    EXPECT_TRUE(session->cursor_visible());
    EXPECT_EQ(dir.read("OUT.TXT"), "old contents");
}

INSTANTIATE_TEST_SUITE_P(Endings, PacedTerminalJobEnding,
                         testing::Values(Ending{"Term", SIGTERM, 128 + SIGTERM},
                                         Ending{"Quit", SIGQUIT, 128 + SIGQUIT},
                                         Ending{"BreakKeyTwice", 0, 3}),
                         [](const testing::TestParamInfo<Ending>& param) { return param.param.what; });

// From a pipe the pace changes nothing but the time: the same output file and the same plain text of
// the screen, each step waiting its period (the job of these entries makes 85 steps).
TEST(JobPacedMarquee, APaceChangesNothingButTheTime) {
    TempDir dir;
    dir.write("IN.TXT", test_support::random_entries(60, 3, 5));
    const auto unpaced = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    ASSERT_EQ(unpaced.exit_status, 0);
    const std::string unpaced_output = dir.read("OUT.TXT");
    std::filesystem::remove(dir / "OUT.TXT");
    const auto start = std::chrono::steady_clock::now();
    const auto paced = run_program(dir.path(), "IN.TXT\nOUT.TXT\n", {"TALVEN_PACE=100"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
    EXPECT_EQ(paced.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), unpaced_output);
    EXPECT_EQ(paced.output, unpaced.output);
    EXPECT_EQ(paced.error, "");
}

} // namespace
