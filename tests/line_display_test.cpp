// The transcript of lines for a terminal that cannot place its cursor: the bytes written for each
// change of a row being edited, the rows written up to the cursor, rows scrolled off, the final
// screen; and the whole program under TERM=dumb on a real pseudo-terminal.
#include "platform/terminal/line_display.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::VideoMemory;

class LineDisplay : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        display_ = std::make_unique<platform::LineDisplay>(video_, fds_[1], true);
        video_.set_scroll_observer(display_.get());
        video_.set_change_observer(display_.get());
    }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }

    // Writes the text from column 0 of row over the whole row and puts the cursor at column.
    void show_row(int row, std::string_view text, int column) {
        video_.set_cursor_position(0, static_cast<std::uint8_t>(row), 0);
        video_.write_char_attr(0, ' ', 7, 80);
        for (std::size_t i = 0; i < text.size(); ++i) {
            video_.set_cursor_position(0, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(i));
            video_.write_char_attr(0, static_cast<std::uint8_t>(text[i]), 7, 1);
        }
        video_.set_cursor_position(0, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
    }

    std::string written() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    VideoMemory video_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<platform::LineDisplay> display_;
};

// Boundaries: a change at the cursor (typing), behind it (backspace, overwrite), a move alone in
// either direction, a line made shorter, and a move back so long that a carriage return and the line
// up to the cursor are shorter than the backspaces.
TEST_F(LineDisplay, EachEditOfTheCursorRowSendsTheShortestRepair) {
    struct Edit {
        std::string before;
        int before_cursor;
        std::string after;
        int after_cursor;
        std::string bytes;
    };
    const std::string prompt = "-->";
    const Edit edits[] = {
        {"-->ab", 5, "-->abc", 6, "c"},
        {"-->abc", 6, "-->ab", 5, "\b \b"},
        {"-->abc", 6, "-->abc", 5, "\b"},
        {"-->abc", 4, "-->abc", 5, "b"},
        {"-->abcd", 7, "-->aXcd", 7, "\b\b\bXcd"},
        {"-->abcdef", 9, "-->ab", 5, "\b\b\b\b    \b\b\b\b"},
        {"-->" + std::string(40, 'x'), 43, "-->", 3, "\r-->" + std::string(40, ' ') + "\r-->"},
        {"-->", 3, "-->", 3, ""},
    };
    for (const Edit& edit : edits) {
        show_row(0, edit.before, edit.before_cursor);
        display_->present();
        written();
        show_row(0, edit.after, edit.after_cursor);
        display_->present();
        EXPECT_EQ(written(), edit.bytes) << edit.before << " -> " << edit.after;
    }
}

// Rows come in the order the cursor last visited them, a row below the cursor's too: the text the
// screen received, in turn.
TEST_F(LineDisplay, RowsWithNewTextAreWrittenOnceInTheOrderTheyCameAndBlankOnesSkipped) {
    show_row(0, "title", 0);
    video_.set_cursor_position(0, 1, 0); // the title's line ends, as printing ends it
    show_row(20, "below the cursor", 0);
    show_row(2, "note", 0);
    show_row(4, "prompt>", 7);
    display_->present();
    EXPECT_EQ(written(), "title\r\nbelow the cursor\r\nnote\r\nprompt>");
    display_->present();
    EXPECT_EQ(written(), "") << "nothing changed";
    show_row(5, "", 0);
    show_row(6, "next>", 5);
    display_->present();
    EXPECT_EQ(written(), "\r\nnext>") << "the prompt's row ends, the next prompt follows";
    // A row above the current line that changes is written below it.
    show_row(0, "new title", 0);
    video_.set_cursor_position(0, 6, 5);
    display_->present();
    EXPECT_EQ(written(), "\r\nnew title\r\nnext>");
}

TEST_F(LineDisplay, RowsScrollingOffAreWrittenUnlessAlreadyWritten) {
    show_row(0, "written", 0);
    show_row(1, "line>", 5);
    display_->present();
    written();
    video_.scroll_up(1, 7, 0, 0, 24, 79);
    EXPECT_EQ(written(), "") << "the top row was written already";
    show_row(0, "line>typed", 10); // the current line, now on row 0, with more text
    show_row(5, "never written", 0);
    video_.scroll_up(1, 7, 0, 0, 24, 79);
    EXPECT_EQ(written(), "typed\r\n");
    video_.scroll_up(5, 7, 0, 0, 24, 79);
    EXPECT_EQ(written(), "never written\r\n");
    // The current line two rows down, leaving in a scroll of three rows: its own text ends it.
    show_row(0, "gone", 0);
    show_row(2, "field>ab", 8);
    display_->present();
    written();
    show_row(2, "field>abc", 9);
    video_.scroll_up(3, 7, 0, 0, 24, 79);
    EXPECT_EQ(written(), "c\r\n");
}

TEST_F(LineDisplay, FinalScreenEndsTheLineAndWritesTheRows) {
    show_row(0, "top", 0);
    show_row(1, "field>abc", 9);
    display_->present();
    written();
    show_row(0, "\x82", 0);
    show_row(1, "", 0);
    show_row(3, "last", 0);
    display_->write_final_screen();
    EXPECT_EQ(written(), "\r\n\xc3\xa9\r\n\r\n\r\nlast\r\n");
    display_->present();
    EXPECT_EQ(written(), "") << "nothing after the end";
}

// What a clear takes away is written first, in order, the line being typed as it stands; what comes
// after it is new, even text the same as before. At the end only rows not written yet follow.
TEST_F(LineDisplay, ClearedRowsAreWrittenBeforeTheyGoAndTheEndRepeatsNothing) {
    show_row(0, "title", 0);
    show_row(3, "field>ab", 8);
    display_->present();
    written();
    show_row(1, "working", 0);
    show_row(23, "credit", 0);
    video_.set_cursor_position(0, 3, 8);
    video_.scroll_up(0, 7, 0, 0, 23, 79);
    EXPECT_EQ(written(), "\r\nworking\r\ncredit\r\n");
    show_row(0, "title", 0);
    show_row(2, "last", 0);
    display_->write_final_screen();
    EXPECT_EQ(written(), "title\r\n\r\nlast\r\n") << "a blank row between keeps its place";
}

TEST(LineDisplayLineEnds, EachLineEndsOnceWhenTheTerminalAddsTheCarriageReturn) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform::VideoMemory video;
    platform::LineDisplay display(video, fds[1], true, true);
    video.set_change_observer(&display);
    video.set_cursor_position(0, 0, 0);
    video.write_char_attr(0, 'A', 7, 1);
    video.set_cursor_position(0, 1, 0);
    video.write_char_attr(0, 'B', 7, 1);
    display.write_final_screen();
    char buffer[64];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "A\nB\n");
    close(fds[0]);
    close(fds[1]);
}

// Keys typed ahead are taken without a key wait in between: the line the cursor leaves is written as
// it stood then, even when the screen is cleared before anything more is written.
TEST_F(LineDisplay, ALineTheCursorLeavesIsWrittenAsItStoodThen) {
    show_row(1, "field>ab", 8);
    display_->present();
    written();
    show_row(1, "field>abcd", 10);
    video_.set_cursor_position(0, 2, 0); // Enter
    video_.scroll_up(0, 7, 0, 0, 24, 79);
    video_.set_cursor_position(0, 0, 0);
    display_->write_final_screen();
    EXPECT_EQ(written(), "cd\r\n");
}

// Bytes a terminal without cursor addressing takes: text, CR, LF and BS.
bool only_text_and_line_controls(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\b') return false;
    return bytes.find('\x7f') == std::string::npos;
}

// The processor time a process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stol(field);
    return ticks;
}

// The built program on a pseudo-terminal of 80x25 that cannot place its cursor, in dir.
test_support::PtyChild start_on_dumb_terminal(const test_support::TempDir& dir) {
    const std::string directory = dir.path().string();
    return test_support::PtyChild({25, 80, "dumb"}, [directory](int) {
        if (chdir(directory.c_str()) != 0) return 126;
        execl(TALVEN_BINARY, TALVEN_BINARY, static_cast<char*>(nullptr));
        return 127;
    });
}

// The terminal's 25 rows showing these lines from the top, the rest blank.
std::vector<std::string> shown(std::vector<std::string> lines) {
    lines.resize(25);
    return lines;
}

const std::string kTitle = std::string(34, ' ') + "TALVEN SORT";
const std::string kRule = std::string(34, ' ') + "-----------";
const std::string kCredit = "Puts the entries of a text file in ascending order of their bytes.";
const std::string kOutputNote =
    "Enter output file name. Use 'LPT1:' for printer and 'SCRN:' for screen output.";
const std::string kWorkingCredit = "Sorting now: the result goes to the output as soon as it is ready.";

// Every line end is one CR LF: the terminal's output modes add the CR to the LF the program sends.
bool each_line_ends_once(const std::string& bytes) {
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        if (at < 2 || bytes[at - 1] != '\r' || bytes[at - 2] == '\r') return false;
    return true;
}

// Every text the screen receives comes in turn, the credit of the title's last row among them.
TEST(LineDisplayProgram, DumbTerminalShowsEveryPromptAndEchoesTyping) {
    test_support::TempDir dir;
    dir.write("IN.TXT", "pear\r\napple\r\nbanana\r\n\x1a");
    test_support::PtyChild child = start_on_dumb_terminal(dir);
    ASSERT_TRUE(child.read_output_until("-->"));
    auto tmux = test_support::TmuxSession::replaying(child.output(), 80, 25);
    std::vector<std::string> lines = {kTitle, kRule, kCredit, "5000 entry limit.",
                                      "Enter input file name... -->"};
    EXPECT_EQ(tmux.rows(), shown(lines));
    EXPECT_EQ(tmux.cursor(), std::make_pair(5, 29)); // row, column

    // A resize asks for a redraw, which a transcript does not need: the key wait goes on waiting.
    winsize smaller{};
    smaller.ws_row = 20;
    smaller.ws_col = 60;
    ioctl(child.master(), TIOCSWINSZ, &smaller);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(cpu_ticks(child.pid()), 10) << "the key wait spins";

    // Typed, three to the left (Ctrl-]), erased to the end (Ctrl-E) and typed again.
    child.send("IN.TXT\x1d\x1d\x1d\x05TXT\r");
    ASSERT_TRUE(child.read_output_until("---->"));
    auto second = test_support::TmuxSession::replaying(child.output(), 80, 25);
    lines.back() += "IN.TXT";
    lines.insert(lines.end(), {kOutputNote, "---->"});
    EXPECT_EQ(second.rows(), shown(lines));
    EXPECT_EQ(second.cursor(), std::make_pair(7, 6)); // row, column

    // A long answer taken back to its start and erased, then the screen as the output.
    child.send(std::string(50, 'x') + std::string(50, '\x1d') + "\x05SCRN:\r");
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    auto last = test_support::TmuxSession::replaying(child.output(), 80, 25);
    lines.back() += "SCRN:";
    lines.insert(lines.end(), {"-TALVEN WORKING-", kWorkingCredit, "apple", "banana", "pear"});
    EXPECT_EQ(last.rows(), shown(lines));
    EXPECT_TRUE(only_text_and_line_controls(child.output())) << testing::PrintToString(child.output());
    EXPECT_TRUE(each_line_ends_once(child.output())) << testing::PrintToString(child.output());
}

// Answers typed ahead in one go are taken without a wait; the transcript still shows each of them
// where it was typed, with the prompt that asked for it. A failure shows its screen once.
TEST(LineDisplayProgram, DumbTerminalShowsAnswersTypedAhead) {
    test_support::TempDir dir;
    dir.write("IN.TXT", "pear\r\napple\r\n\x1a");
    test_support::PtyChild child = start_on_dumb_terminal(dir);
    ASSERT_TRUE(child.read_output_until("-->"));
    child.send("IN.TXT\rSCRN:\r");
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    auto tmux = test_support::TmuxSession::replaying(child.output(), 80, 25);
    EXPECT_EQ(tmux.rows(),
              shown({kTitle, kRule, kCredit, "5000 entry limit.", "Enter input file name... -->IN.TXT",
                     kOutputNote, "---->SCRN:", "-TALVEN WORKING-", kWorkingCredit, "apple", "pear"}));
    EXPECT_TRUE(only_text_and_line_controls(child.output())) << testing::PrintToString(child.output());
}

// Corrections typed one key at a time (Backspace, Esc) leave the field as it now stands; a failure
// after the names and the break key show their screens once, without repeating what was shown.
TEST(LineDisplayProgram, DumbTerminalShowsCorrectedFieldsAndEndsWithoutRepeating) {
    test_support::TempDir dir;
    test_support::PtyChild child = start_on_dumb_terminal(dir);
    ASSERT_TRUE(child.read_output_until("-->"));
    // Each key is typed once the one before has shown, as a user types: its echo ends so.
    const std::pair<const char*, const char*> keys[] = {
        {"DAXTA", "DAXTA"}, {"\x7f", "\b"},     {"\x7f", "\b"}, {"\x7f", "\b"},         {"TA.TXT", "TA.TXT"},
        {"\r", "---->"},    {"WRONG", "WRONG"}, {"\x1b", "\b"}, {"OUT.TXT", "OUT.TXT"}, {"\r", nullptr}};
    for (const auto& [key, echo] : keys) {
        const std::size_t before = child.output().size();
        child.send(key);
        if (echo) {
            ASSERT_TRUE(child.read_output_until(echo, before)) << testing::PrintToString(key);
        }
    }
    EXPECT_EQ(WEXITSTATUS(child.wait()), 1) << "a missing input ends quietly";
    auto tmux = test_support::TmuxSession::replaying(child.output(), 80, 25);
    EXPECT_EQ(tmux.rows(), shown({kTitle, kRule, kCredit, "5000 entry limit.",
                                  "Enter input file name... -->DATA.TXT", kOutputNote, "---->OUT.TXT"}));
    EXPECT_TRUE(each_line_ends_once(child.output())) << testing::PrintToString(child.output());
}

} // namespace
