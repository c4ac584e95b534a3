// The terminal display on a real pseudo-terminal: every byte the program sends is captured and played
// again in tmux, which shows the screen a user would see after the program has ended.
#include "platform/entry/host_console.h"
#include "platform/pc/signals.h"
#include "platform/terminal/terminal_display.h"
#include "tests/support/pty_session.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>

namespace {

using test_support::PtyChild;
using test_support::TmuxSession;
using namespace std::string_view_literals;

void write_text(platform::VideoMemory& video, int row, int column, std::string_view text,
                std::uint8_t attr = 7) {
    for (char c : text) {
        video.set_cursor_position(0, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column++));
        video.write_char_attr(0, static_cast<std::uint8_t>(c), attr, 1);
    }
}

std::string digits(int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>('0' + i % 10));
    return text;
}

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// The last screen of a short run: text on rows 1, 3 and 25, bright text, the cursor left on row 5.
int draw_last_screen(int report) {
    termios found{};
    tcgetattr(STDIN_FILENO, &found);
    {
        auto console = platform::HostConsole::open();
        platform::VideoMemory& video = console->video();
        write_text(video, 0, 0, "FIRST ROW");
        write_text(video, 2, 5, "BRIGHT", 15);
        write_text(video, 24, 72, "LAST ROW");
        video.set_cursor_position(0, 4, 9);
        console->present(true);
        write_text(video, 0, 10, "AND MORE");
        video.set_cursor_position(0, 4, 9);
        console->finish();
    }
    test_support::report_bytes(report, test_support::describe_modes(found) + "\n" +
                                           test_support::describe_modes(STDIN_FILENO) + "\n");
    return 0;
}

struct Terminal {
    const char* term;
    bool last_cell_drawn; // false: writing the last cell would scroll this terminal (no "xenl")
};

void PrintTo(const Terminal& terminal, std::ostream* out) {
    *out << terminal.term;
}

class TerminalDisplayByTerm : public testing::TestWithParam<Terminal> {};

TEST_P(TerminalDisplayByTerm, LastScreenStaysInTheTerminalWithoutAlternateScreen) {
    PtyChild child({25, 80, GetParam().term}, draw_last_screen);
    const std::string modes_before = child.read_report_line();
    const std::string modes_after = child.read_report_line();
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    const std::string& output = child.output();
    for (const char* alternate :
         {"\033[?1049h", "\033[?1049l", "\033[?47h", "\033[?47l", "\033[?1047h", "\033[?1047l"})
        EXPECT_FALSE(contains(output, alternate)) << "alternate screen switched: " << alternate + 1;
    ASSERT_FALSE(modes_before.empty());
    EXPECT_EQ(modes_after, modes_before) << "terminal modes after the end and before the start";

    auto tmux = TmuxSession::replaying(output, 80, 25);
    std::vector<std::string> expected(25);
    expected[0] = "FIRST ROW AND MORE";
    expected[2] = "     BRIGHT";
    expected[24] = std::string(72, ' ') + (GetParam().last_cell_drawn ? "LAST ROW" : "LAST RO");
    EXPECT_EQ(tmux.rows(), expected);
    EXPECT_EQ(tmux.cursor(), std::make_pair(5, 10)); // row, column
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalDisplayByTerm,
                         testing::Values(Terminal{"xterm-256color", true}, Terminal{"screen", true},
                                         Terminal{"tmux-256color", true}, Terminal{"linux", true},
                                         Terminal{"rxvt-unicode", true}, Terminal{"ansi", false},
                                         // Unknown to terminfo: drawn as a plain ANSI terminal.
                                         Terminal{"no-such-terminal", false}),
                         [](const testing::TestParamInfo<Terminal>& param) {
                             std::string name = param.param.term;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(TerminalDisplay, GlyphsAndAttributes) {
    PtyChild child({}, [](int) {
        auto console = platform::HostConsole::open();
        platform::VideoMemory& video = console->video();
        write_text(video, 0, 0, "\x82\xC9\xCD\xBB\x01\x7F\x00\xFF|"sv); // é, box lines, a face, the house
        write_text(video, 1, 0, "normal");
        write_text(video, 1, 10, "bright", 15);
        write_text(video, 1, 20, "yellow on blue", 0x1E);
        write_text(video, 1, 40, "key label", 0x70);
        console->finish();
        return 0;
    });
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    auto tmux = TmuxSession::replaying(child.output(), 80, 25);
    const std::vector<std::string> rows = tmux.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "é╔═╗☺⌂ \u00A0|"); // code 0 blank, 0xFF a no-break space
    EXPECT_EQ(rows[1], "normal    bright    yellow on blue      key label");
    const std::string styled = tmux.rows(true)[1];
    EXPECT_TRUE(contains(styled, "\033[1mbright")) << styled;
    EXPECT_TRUE(contains(styled, "93") && contains(styled, "44")) << "bright yellow on blue: " << styled;
    EXPECT_TRUE(contains(styled, "30") && contains(styled, "47")) << "black on grey: " << styled;
    EXPECT_EQ(styled.rfind("\033[", styled.find("normal")), std::string::npos)
        << "attribute 7 is plain: " << styled;
}

TEST(TerminalDisplay, LineDrawingAndLookalikesWithoutUtf8) {
    PtyChild child({25, 80, "xterm-256color", "C"}, [](int) {
        auto console = platform::HostConsole::open();
        write_text(console->video(), 0, 0, "\xDA\xC4\xBF \x82\x81\x01 ok");
        console->finish();
        return 0;
    });
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    EXPECT_FALSE(contains(child.output(), "\xc3\xa9")) << "no UTF-8 in a locale without it";
    auto tmux = TmuxSession::replaying(child.output(), 80, 25);
    // tmux shows the line-drawing set between shift-out and shift-in.
    EXPECT_EQ(tmux.rows(true)[0], "\016lqk\017 euo ok");
}

// A terminal smaller than the screen shows a window of it that keeps the cursor in view, nothing
// wrapped; at the end one line below says which size shows the whole screen.
TEST(TerminalDisplay, SmallTerminalShowsAWindowThatFollowsTheCursor) {
    PtyChild child({20, 60}, [](int) {
        auto console = platform::HostConsole::open();
        platform::VideoMemory& video = console->video();
        write_text(video, 0, 0, digits(80));
        write_text(video, 19, 0, digits(80));
        write_text(video, 22, 0, "LEFT OF THE WINDOW");
        video.set_cursor_position(0, 23, 70);
        console->finish();
        return 0;
    });
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    auto tmux = TmuxSession::replaying(child.output(), 60, 20);
    // Rows 5 to 24 and columns 20 to 79 of the screen; the note's two line ends scrolled them up by two.
    std::vector<std::string> expected(20);
    expected[13] = digits(80).substr(19, 60);
    expected[18] = "TALVEN SORT needs a terminal of 80x25; this one is 60x20.";
    EXPECT_EQ(tmux.rows(), expected);
    EXPECT_EQ(tmux.cursor(), std::make_pair(20, 1)); // row, column
}

// A resize while a key is awaited redraws the screen for the new size.
TEST(TerminalDisplay, ResizeRedraws) {
    PtyChild child({}, [](int report) {
        auto console = platform::HostConsole::open();
        write_text(console->video(), 0, 0, digits(80));
        write_text(console->video(), 5, 0, "KEEP");
        test_support::report_bytes(report, "R");
        while (!console->keyboard().key_waiting())
            console->keyboard().wait_for_key();
        console->finish();
        return 0;
    });
    ASSERT_EQ(child.read_report(1), "R");
    ASSERT_TRUE(child.read_output_until("KEEP"));
    const std::size_t before_resize = child.output().size();
    winsize smaller{};
    smaller.ws_row = 10;
    smaller.ws_col = 40;
    ioctl(child.master(), TIOCSWINSZ, &smaller);
    EXPECT_TRUE(child.read_output_until("KEEP", before_resize)) << "no redraw after the resize";
    child.send("q");
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    auto tmux = TmuxSession::replaying(child.output().substr(before_resize), 40, 10);
    std::vector<std::string> expected(10);
    expected[0] = digits(40);
    expected[5] = "KEEP";
    expected[6] = "TALVEN SORT needs a terminal of 80x25;";
    expected[7] = "this one is 40x10.";
    EXPECT_EQ(tmux.rows(), expected);
}

// The note of the size needed tells of the final screen only, gives the terminal's own size and keeps
// within its width. Boundaries: text out of view until a resize to the full size, a terminal wider
// than the screen, one so narrow that the note takes three lines, and text that never left the window.
TEST(TerminalDisplay, SizeNoteTellsOfTheFinalScreenWithinTheWidth) {
    struct Case {
        const char* what;
        int rows, columns;             // the terminal's size at the start
        int final_rows, final_columns; // and after a resize while a key is awaited
        std::vector<std::string> note; // the note's lines, none when nothing is out of view
    };
    const Case cases[] = {
        {"back to the full size", 20, 60, 25, 80, {}},
        {"wider but too short",
         20,
         100,
         20,
         100,
         {"TALVEN SORT needs a terminal of 80x25; this one is 100x20."}},
        {"narrowed", 25, 80, 25, 40, {"TALVEN SORT needs a terminal of 80x25;", "this one is 40x25."}},
        {"narrow", 25, 80, 25, 16, {"TALVEN SORT", "needs a terminal", "of 80x25; this", "one is 16x25."}},
    };
    for (const Case& test : cases) {
        PtyChild child({test.rows, test.columns}, [](int report) {
            auto console = platform::HostConsole::open();
            write_text(console->video(), 0, 0, "TOP LEFT");
            write_text(console->video(), 22, 70, "FAR RIGHT");
            console->video().set_cursor_position(0, 1, 0);
            test_support::report_bytes(report, "R");
            while (!console->keyboard().key_waiting())
                console->keyboard().wait_for_key();
            console->finish();
            return 0;
        });
        ASSERT_EQ(child.read_report(1), "R") << test.what;
        ASSERT_TRUE(child.read_output_until("TOP LEFT")) << test.what;
        std::size_t shown_from = 0;
        if (test.final_rows != test.rows || test.final_columns != test.columns) {
            shown_from = child.output().size();
            winsize resized{};
            resized.ws_row = static_cast<unsigned short>(test.final_rows);
            resized.ws_col = static_cast<unsigned short>(test.final_columns);
            ioctl(child.master(), TIOCSWINSZ, &resized);
            ASSERT_TRUE(child.read_output_until("TOP LEFT", shown_from)) << test.what << ": no redraw";
        }
        child.send("q");
        ASSERT_EQ(WEXITSTATUS(child.wait()), 0) << test.what;
        auto tmux =
            TmuxSession::replaying(child.output().substr(shown_from), test.final_columns, test.final_rows);
        const std::vector<std::string> rows = tmux.rows();
        // The note runs from its first line to the blank row below it, where the shell goes on.
        const auto first = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
            return row.rfind("TALVEN SORT", 0) == 0;
        });
        const std::vector<std::string> note(first, std::find(first, rows.end(), ""));
        EXPECT_EQ(note, test.note) << test.what;
        const auto cursor = tmux.cursor();
        EXPECT_EQ(cursor.second, 1) << test.what << ": the shell starts on a fresh line";
    }
}

// While the program works, the terminal gets at most one update per frame; a key wait gets a full one.
TEST(TerminalDisplay, DrawingIsThrottledAndCompleteBeforeAKeyWait) {
    PtyChild child({}, [](int report) {
        auto console = platform::HostConsole::open();
        platform::VideoMemory& video = console->video();
        const auto start = test_support::Clock::now();
        for (int i = 0; i < 200000; ++i)
            write_text(video, 10, 10, std::string(1, static_cast<char>('a' + i % 26)));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(test_support::Clock::now() - start);
        write_text(video, 12, 0, "WAITING");
        test_support::report_bytes(report, std::to_string(elapsed.count()) + "\n");
        console->keyboard().wait_for_key();
        console->finish();
        return 0;
    });
    const std::string elapsed_ms = child.read_report_line(10000);
    ASSERT_FALSE(elapsed_ms.empty());
    EXPECT_TRUE(child.read_output_until("WAITING")) << "the screen is not complete at the key wait";
    child.send("q");
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    std::size_t frames = 0;
    for (std::size_t at = 0; (at = child.output().find("\033[11;11H", at)) != std::string::npos; ++at)
        ++frames;
    EXPECT_GE(frames, 1u);
    // The frame clock is a coarse one (a few milliseconds), so frames may come every 12 ms.
    EXPECT_LE(frames, static_cast<std::size_t>(std::stoi(elapsed_ms) / 12 + 3))
        << "200000 changes in " << elapsed_ms << " ms";
}

TEST(TerminalDisplay, CursorShownOnlyAsVideoMemoryAsks) {
    PtyChild child({}, [](int) {
        auto console = platform::HostConsole::open();
        platform::VideoMemory& video = console->video();
        video.set_cursor_type(0x26, 7); // start line bit 5: hidden
        console->present(true);
        video.set_cursor_type(4, 7); // the insert shape
        console->present(true);
        video.set_cursor_type(0x26, 7);
        console->present(true);
        console->finish();
        return 0;
    });
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    const std::string& output = child.output();
    const std::size_t hidden = output.find("\033[?25l");
    const std::size_t emphasised = output.find("\033[?12;25h", hidden);
    const std::size_t hidden_again = output.find("\033[?25l", emphasised);
    ASSERT_NE(hidden, std::string::npos) << testing::PrintToString(output);
    ASSERT_NE(emphasised, std::string::npos) << "the insert shape is the emphasised cursor";
    ASSERT_NE(hidden_again, std::string::npos) << testing::PrintToString(output);
    EXPECT_EQ(output.find("\033[?25h", hidden), output.find("\033[?12l\033[?25h", hidden) + 6)
        << "shown only for the emphasised cursor";
    EXPECT_GT(output.rfind("\033[?12l\033[?25h"), hidden_again) << "the end shows the cursor";
}

// A terminal that takes nothing (its window frozen) holds the program only until it is asked to end:
// the drawing is given up, and the program ends in good time.
TEST(TerminalDisplay, TerminalThatTakesNothingDoesNotHoldATermination) {
    PtyChild child({}, [](int report) {
        auto console = platform::HostConsole::open();
        test_support::report_bytes(report, "R");
        for (int i = 0; !platform::termination_pending(); ++i) {
            for (int row = 0; row < 25; ++row)
                write_text(console->video(), row, 0, digits(80).substr(static_cast<std::size_t>(i % 10), 70));
            console->present(true);
        }
        console->finish();
        return 0;
    });
    ASSERT_EQ(child.read_report(1), "R");
    // Nothing is read from the terminal from here on, so that its buffer fills and writing blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid(), SIGTERM);
    siginfo_t ended{};
    const auto deadline = test_support::Clock::now() + std::chrono::seconds(2);
    while (test_support::Clock::now() < deadline) {
        ended.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(child.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(ended.si_pid, 0) << "the program still writes to a terminal that takes nothing";
    child.wait();
}

TEST(TerminalDisplay, ToneRingsTheBellOncePerSound) {
    PtyChild child({}, [](int) {
        auto console = platform::HostConsole::open();
        platform::TimerServices& timer = console->timer();
        timer.speaker_on(1000); // the refusal tone: two pitches, one sound
        timer.speaker_on(500);
        timer.speaker_off();
        timer.speaker_on(800);
        timer.speaker_off();
        console->finish();
        return 0;
    });
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    EXPECT_EQ(std::count(child.output().begin(), child.output().end(), '\a'), 2);
}

// The bytes a display sends for two frames that use every attribute, the second in another order so
// that pens made earlier are used again, and the end; written to a file, which has no size to read.
std::string drawn_with_every_attribute(const platform::TerminalCaps& caps, platform::PenMaking making) {
    FILE* sink = std::tmpfile();
    if (sink == nullptr) return "no file";
    {
        platform::VideoMemory video;
        platform::TerminalDisplay display(video, caps, fileno(sink), false, making);
        video.set_change_observer(&display);
        for (int frame = 0; frame < 2; ++frame) {
            for (int cell = 0; cell < 25 * 80; ++cell) {
                const int attr = frame == 0 ? cell % 256 : 255 - (cell * 7) % 256;
                video.set_cursor_position(0, static_cast<std::uint8_t>(cell / 80),
                                          static_cast<std::uint8_t>(cell % 80));
                video.write_char_attr(0, static_cast<std::uint8_t>('A' + cell % 26),
                                      static_cast<std::uint8_t>(attr), 1);
            }
            display.present(true);
        }
        display.finish(true);
        video.set_change_observer(nullptr);
    }
    std::string bytes;
    std::rewind(sink);
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
        bytes.push_back(static_cast<char>(c));
    std::fclose(sink);
    return bytes;
}

// Pens made when a cell first needs them send what pens made at the start send, for terminal
// descriptions whose colour strings differ (none, eight, sixteen and more) and for the plain ANSI
// strings, also counted in the PC's order; in a child, since a loaded description stays for the
// process.
struct PenCase {
    const char* term; // nullptr: the plain ANSI strings
    int colours;      // for the plain ANSI strings
    bool pc_order;
    int colours_expected;
};

TEST(TerminalDisplay, PensMadeOnFirstUseSendTheBytesOfPensMadeAtTheStart) {
    for (const PenCase& pens :
         {PenCase{"xterm-256color", 0, false, 256}, PenCase{"rxvt-unicode", 0, false, 88},
          PenCase{"linux", 0, false, 8}, PenCase{"vt100", 0, false, 0}, PenCase{nullptr, 8, false, 8},
          PenCase{nullptr, 16, false, 16}, PenCase{nullptr, 8, true, 8}}) {
        const char* name = pens.term != nullptr ? pens.term : "plain ansi";
        PtyChild child({25, 80, pens.term != nullptr ? pens.term : "xterm-256color"}, [&pens](int report) {
            platform::TerminalCaps caps;
            if (pens.term != nullptr) {
                caps = platform::TerminalCaps::load(STDOUT_FILENO).value();
            } else {
                caps = platform::TerminalCaps::plain_ansi();
                caps.colours = pens.colours;
                caps.pc_colour_order = pens.pc_order;
            }
            const std::string at_start = drawn_with_every_attribute(caps, platform::PenMaking::AtTheStart);
            const std::string on_use = drawn_with_every_attribute(caps, platform::PenMaking::OnFirstUse);
            test_support::report_bytes(report, std::to_string(at_start.size()) + " " +
                                                   std::to_string(caps.colours) + " " +
                                                   (at_start == on_use ? "same" : "differ") + "\n");
            return 0;
        });
        const std::string line = child.read_report_line();
        ASSERT_EQ(WEXITSTATUS(child.wait()), 0) << name;
        std::istringstream fields(line);
        std::size_t bytes = 0;
        int colours = -1;
        std::string verdict;
        fields >> bytes >> colours >> verdict;
        EXPECT_EQ(verdict, "same") << name;
        EXPECT_EQ(colours, pens.colours_expected) << name;
        // Two frames of 2,000 cells, most of them with a pen of their own.
        EXPECT_GT(bytes, 8000u) << name;
    }
}

} // namespace
