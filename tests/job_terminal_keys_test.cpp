// The keyboard of a whole job in a real terminal (tmux) under the terminal descriptions users have:
// Backspace and Delete, Alt with a key, a held or pasted Esc, keypad Enter and the keypad's mode handed back
// at every end, keys typed before the program starts, and the break key behind a queue of refused keys.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using test_support::tmux_available;

using test_support::TempDir;
using test_support::TmuxSession;

const std::string kInputPrompt = "Enter input file name... -->";

struct Description {
    const char* term;
    bool keypad_mode; // the description can put the keypad in its application mode (smkx)
};

void PrintTo(const Description& description, std::ostream* out) {
    *out << description.term;
}

class JobTerminalKeys : public testing::TestWithParam<Description> {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        dir.write("IN.TXT", "b\r\na\r\n\x1a");
    }
    std::string environment() const { return std::string("TERM=") + GetParam().term; }
    // The output named and the job run to its end: status 0 and the sorted file.
    void finish_job(TmuxSession& session, const std::string& enter_key = "Enter") {
        ASSERT_TRUE(session.wait_for_text("---->"));
        session.type("OUT.TXT");
        session.key(enter_key);
        EXPECT_EQ(session.exit_status(), 0);
        EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes({"a", "b"}));
        EXPECT_TRUE(session.terminal_restored());
        EXPECT_EQ(session.pane_format("keypad_flag"), "0") << "the keypad left in its application mode";
    }
    TempDir dir;
};

// Backspace (tmux sends ^?) and Ctrl-H both erase to the left; Delete erases under the cursor.
TEST_P(JobTerminalKeys, BackspaceCtrlHAndDelete) {
    TmuxSession session(dir.path(), TALVEN_BINARY, environment());
    ASSERT_TRUE(session.wait_for_text(kInputPrompt));
    session.type("INXX");
    session.key("BSpace");
    session.key("C-h");
    session.type(".TXTQZ");
    session.key("Left");
    session.key("Left");
    session.key("DC");
    ASSERT_TRUE(session.wait_for_text("-->IN.TXTZ"));
    EXPECT_EQ(session.row(5), kInputPrompt + "IN.TXTZ");
    EXPECT_EQ(session.cursor(), std::make_pair(5, 35)); // on the Z
    session.key("End");
    session.key("BSpace");
    ASSERT_TRUE(session.wait_for([&] { return session.row(5) == kInputPrompt + "IN.TXT"; }));
    EXPECT_EQ(session.cursor(), std::make_pair(5, 35));
    session.key("Enter");
    finish_job(session);
}

// Alt with a key is refused: the line stays as it was, nothing typed, nothing wiped.
TEST_P(JobTerminalKeys, AltKeysAreRefusedAndLeaveTheLine) {
    TmuxSession session(dir.path(), TALVEN_BINARY, environment());
    ASSERT_TRUE(session.wait_for_text(kInputPrompt));
    session.type("IN.TXT");
    // Keys apart as a hand types them: longer than the escape delay, within which bytes belong together.
    for (const char* key : {"M-a", "M-BSpace", "M-Enter", "M-x", "M-[", "M-Escape"}) {
        session.key(key);
        usleep(100000);
    }
    session.type("!"); // typed after them all: shows that every one was taken
    ASSERT_TRUE(session.wait_for_text("-->IN.TXT!"));
    EXPECT_EQ(session.row(5), kInputPrompt + "IN.TXT!");
    session.key("BSpace");
    session.key("Enter");
    finish_job(session);
}

// A held Esc key repeats faster than the escape delay, and a paste may hold a long run of Esc: each
// Esc of it is the Esc key, which wipes the line, and the job goes on.
TEST_P(JobTerminalKeys, HeldAndPastedEscWipeTheLine) {
    TmuxSession session(dir.path(), TALVEN_BINARY, environment());
    ASSERT_TRUE(session.wait_for_text(kInputPrompt));
    // A key read together with the run's last Esc is taken with Alt and refused, so the mark is typed
    // again until the line shows nothing but the prompt and it.
    const auto line_wiped_then_marked = [&session](char mark) {
        return session.wait_for([&session, mark] {
            session.type(std::string(1, mark));
            return session.wait_for(
                [&session, mark] {
                    const std::string row = session.row(5);
                    return row.size() > kInputPrompt.size() && row.rfind(kInputPrompt, 0) == 0 &&
                           row.find_first_not_of(mark, kInputPrompt.size()) == std::string::npos;
                },
                std::chrono::milliseconds(500));
        });
    };
    session.type("INXX");
    ASSERT_TRUE(session.wait_for_text("-->INXX"));
    session.key("Escape Escape Escape Escape Escape Escape");
    EXPECT_TRUE(line_wiped_then_marked('!')) << session.screen();
    session.paste(std::string(100000, '\033'));
    EXPECT_TRUE(line_wiped_then_marked('?')) << session.screen();
    ASSERT_TRUE(session.wait_for([&session] {
        if (session.row(5) == kInputPrompt) return true;
        session.key("BSpace");
        return false;
    }));
    session.type("IN.TXT");
    ASSERT_TRUE(session.wait_for_text("-->IN.TXT")) << session.screen();
    session.key("Enter");
    finish_job(session);
}

// Keypad Enter is Enter, whatever mode the keypad is in; the keypad is in its application mode while
// the program runs, where the description has one.
TEST_P(JobTerminalKeys, KeypadEnterIsEnter) {
    TmuxSession session(dir.path(), TALVEN_BINARY, environment());
    ASSERT_TRUE(session.wait_for_text(kInputPrompt));
    EXPECT_EQ(session.pane_format("keypad_flag"), GetParam().keypad_mode ? "1" : "0");
    session.type("IN.TXT");
    session.key("KPEnter");
    finish_job(session, "KPEnter");
}

// Both names with Enter typed while the program starts, before it has the terminal.
TEST_P(JobTerminalKeys, NamesTypedBeforeTheStartAreTaken) {
    TmuxSession session(dir.path(), TALVEN_BINARY, "sleep 0.5; " + environment());
    session.type("IN.TXT");
    session.key("Enter");
    session.type("OUT.TXT");
    session.key("Enter");
    EXPECT_EQ(session.exit_status(), 0) << session.screen();
    EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes({"a", "b"}));
    EXPECT_TRUE(session.terminal_restored());
}

// The break key is taken at once, however many refused keys wait before it (each refusal is about
// 110 ms of tones: 60 of them would hold it back for 6.6 s).
TEST_P(JobTerminalKeys, BreakKeyOvertakesRefusedKeys) {
    TmuxSession session(dir.path(), TALVEN_BINARY, environment());
    ASSERT_TRUE(session.wait_for_text(kInputPrompt));
    std::string keys;
    for (int i = 0; i < 60; ++i)
        keys += " Up";
    const auto sent = std::chrono::steady_clock::now();
    session.key(keys + " C-c");
    EXPECT_EQ(session.exit_status(), 3);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
    EXPECT_EQ(session.row(6), "*Break*");
    EXPECT_TRUE(session.terminal_restored());
    EXPECT_EQ(session.pane_format("keypad_flag"), "0");
}

// Every end hands the keypad back: the break key, a termination signal, a fatal signal.
TEST_P(JobTerminalKeys, KeypadModeIsHandedBackAtEveryEnd) {
    struct End {
        const char* how;
        int signal_number; // 0: the break key
        int status;
    };
    for (const End& end :
         {End{"break key", 0, 3}, End{"SIGTERM", SIGTERM, 128 + SIGTERM}, End{"SIGHUP", SIGHUP, 128 + SIGHUP},
          End{"SIGSEGV", SIGSEGV, 128 + SIGSEGV}, End{"SIGABRT", SIGABRT, 128 + SIGABRT}}) {
        TempDir run_dir;
        TmuxSession session(run_dir.path(), TALVEN_BINARY, environment());
        ASSERT_TRUE(session.wait_for_text(kInputPrompt)) << end.how;
        ASSERT_EQ(session.pane_format("keypad_flag"), GetParam().keypad_mode ? "1" : "0") << end.how;
        if (end.signal_number == 0)
            session.key("C-c");
        else
            test_support::run_command("pkill -" + std::to_string(end.signal_number) + " -P " +
                                      std::to_string(session.pane_pid()));
        EXPECT_EQ(session.exit_status(), end.status) << end.how;
        EXPECT_EQ(session.pane_format("keypad_flag"), "0") << end.how;
        EXPECT_TRUE(session.terminal_restored()) << end.how;
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptions, JobTerminalKeys,
                         testing::Values(Description{"vt220", false}, Description{"ansi", false},
                                         Description{"linux", false}, Description{"screen", true},
                                         Description{"xterm-256color", true},
                                         Description{"tmux-256color", true}, Description{"rxvt", true}),
                         [](const testing::TestParamInfo<Description>& param) {
                             std::string name = param.param.term;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
