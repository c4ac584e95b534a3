// Keys typed at a real pseudo-terminal, as the program's keyboard delivers them: the bytes various
// terminals send, decoded into the PC keyboard's (character code, scan code) pairs.
#include "platform/entry/host_console.h"
#include "platform/pc/signals.h"
#include "platform/terminal/terminal_keys.h"
#include "tests/support/pty_session.h"

#include <gtest/gtest.h>

namespace {

using test_support::PtyChild;
using namespace std::string_view_literals;

struct Key {
    int code;
    int scan;
};

std::string describe(const std::string& reported) {
    std::string text;
    for (std::size_t i = 0; i + 1 < reported.size(); i += 2) {
        text += "{" + std::to_string(static_cast<unsigned char>(reported[i])) + ", " +
                std::to_string(static_cast<unsigned char>(reported[i + 1])) + "} ";
    }
    return text;
}

std::string encode(std::initializer_list<Key> keys) {
    std::string bytes;
    for (const Key& key : keys) {
        bytes.push_back(static_cast<char>(key.code));
        bytes.push_back(static_cast<char>(key.scan));
    }
    return bytes;
}

// Reports "R" once the keyboard is open, then every key as two bytes, until Ctrl-Q; then the modes
// found and the modes left behind.
int echo_keys(int report) {
    const std::string found = test_support::describe_modes(STDIN_FILENO);
    {
        auto console = platform::HostConsole::open();
        platform::KeyboardServices& keyboard = console->keyboard();
        test_support::report_bytes(report, "R");
        for (bool more = true; more;) {
            keyboard.wait_for_key();
            while (more && keyboard.key_waiting()) {
                const platform::KeyStroke key = keyboard.read_key();
                more = key.code != 17;
                const char bytes[2] = {static_cast<char>(key.code), static_cast<char>(key.scan)};
                if (more) test_support::report_bytes(report, std::string_view(bytes, 2));
            }
        }
        console->finish();
    }
    test_support::report_bytes(report, found + "\n" + test_support::describe_modes(STDIN_FILENO) + "\n");
    return 0;
}

struct TypedKeys {
    const char* what;
    std::string_view bytes;
    std::initializer_list<Key> keys;
};

// Sequences of xterm and tmux (CSI and SS3 forms), screen, the Linux console and rxvt; keys that are
// characters; and what must be refused as a whole.
const TypedKeys kTypedKeys[] = {
    {"letter", "a", {{'a', 30}}},
    {"capital", "Z", {{'Z', 44}}},
    {"digit", "7", {{'7', 8}}},
    {"Enter", "\r", {{13, 28}}},
    {"Tab", "\t", {{9, 15}}},
    {"Ctrl-A", "\x01", {{1, 30}}},
    {"Ctrl-S", "\x13", {{19, 31}}},
    {"Ctrl-Z", "\x1a", {{26, 44}}},
    {"Ctrl-backslash", "\x1c", {{28, 43}}},
    {"Ctrl-]", "\x1d", {{29, 27}}},
    {"Left CSI", "\033[D", {{0, 75}}},
    {"Left SS3", "\033OD", {{0, 75}}},
    {"Right", "\033[C", {{0, 77}}},
    {"Up", "\033[A", {{0, 72}}},
    {"Down SS3", "\033OB", {{0, 80}}},
    {"Home xterm", "\033[H", {{0, 71}}},
    {"Home screen", "\033[1~", {{0, 71}}},
    {"Home rxvt", "\033[7~", {{0, 71}}},
    {"End xterm", "\033[F", {{0, 79}}},
    {"End screen", "\033[4~", {{0, 79}}},
    {"Ins", "\033[2~", {{0, 82}}},
    {"Del", "\033[3~", {{0, 83}}},
    {"Ctrl-Left xterm", "\033[1;5D", {{0, 115}}},
    {"Ctrl-Left rxvt", "\033Od", {{0, 115}}},
    {"Ctrl-Right xterm", "\033[1;5C", {{0, 116}}},
    {"Ctrl-End xterm", "\033[1;5F", {{0, 117}}},
    {"Ctrl-End rxvt", "\033[8^", {{0, 117}}},
    {"Ctrl-Home xterm", "\033[1;5H", {{0, 119}}},
    {"Ctrl-PgDn xterm", "\033[6;5~", {{0, 118}}},
    {"F1 xterm", "\033OP", {{0, 59}}},
    {"F1 rxvt", "\033[11~", {{0, 59}}},
    {"F1 Linux console", "\033[[A", {{0, 59}}},
    {"F5", "\033[15~", {{0, 63}}},
    {"F10", "\033[21~", {{0, 68}}},
    {"keypad 1", "\033Oq", {{'1', 79}}},
    {"e acute (UTF-8)", "\xc3\xa9", {{0x82, 0}}},
    {"box line (UTF-8)", "\xe2\x94\x80", {{0xC4, 0}}},
    {"euro sign: not in the code page", "\xe2\x82\xac", {{0, 0}}},
    {"unknown CSI", "\033[99~", {{0, 0}}},
    {"Alt-Left", "\033[1;3D", {{0, 0}}},
    {"unknown SS3 with modifier", "\033O7Q", {{0, 0}}},
    {"unknown CSI, then a letter", "\033[200zA", {{0, 0}, {'A', 30}}},
    {"Alt-O and typed text that only looks like a sequence", "\033OUT", {{0, 24}, {'U', 22}, {'T', 20}}},
    // Alt with a key comes as Esc and the key together: the key's scan code with character code 0,
    // or an extended key no table knows when the key is one already.
    {"Alt-a", "\033a", {{0, 30}}},
    {"Alt-Z", "\033Z", {{0, 44}}},
    {"Alt-Backspace", "\033\x7f", {{0, 14}}},
    {"Alt-Ctrl-H", "\033\x08", {{0, 14}}},
    {"Alt-Enter", "\033\r", {{0, 28}}},
    {"Alt-[ alone", "\033[", {{0, 26}}},
    {"Alt-Esc", "\033\033", {{0, 1}}},
    {"Alt-Left, Alt sent as Esc", "\033\033[D", {{0, 0}}},
    {"Alt-e acute", "\033\xc3\xa9", {{0, 0}}},
    // Backspace is ^? on most terminals and ^H on others; both are Backspace, whatever the description
    // says. Ctrl-Backspace is code 127 only where it has a sequence of its own.
    {"Backspace as DEL", "\x7f", {{8, 14}}},
    {"Backspace as Ctrl-H", "\x08", {{8, 14}}},
    {"Ctrl-Backspace, CSI u", "\033[127;5u", {{127, 14}}},
    {"Ctrl-Backspace, other keys modified", "\033[27;5;127~", {{127, 14}}},
    {"keypad Enter in application mode", "\033OM", {{13, 0xE0}}},
    {"a line of text", "ab c", {{'a', 30}, {'b', 48}, {' ', 57}, {'c', 46}}},
    // Pasted text between the marks of bracketed paste is typed; the marks are refused.
    {"bracketed paste", "\033[200~ab\033[201~", {{0, 0}, {'a', 30}, {'b', 48}, {0, 0}}},
    // A byte that is no UTF-8 is dropped alone: what follows it still counts.
    {"invalid UTF-8, then a letter", "\xff\xe2\x82q", {{'q', 16}}},
};

struct TerminalKind {
    const char* term;
    Key line_feed; // Ctrl-J, or Enter where the keypad cannot be put in its application mode
};

void PrintTo(const TerminalKind& kind, std::ostream* out) {
    *out << kind.term;
}

class TerminalKeysByTerm : public testing::TestWithParam<TerminalKind> {};

TEST_P(TerminalKeysByTerm, TypedBytesDecodeToPcKeys) {
    PtyChild child({25, 80, GetParam().term}, echo_keys);
    ASSERT_EQ(child.read_report(1), "R");
    for (const TypedKeys& typed : kTypedKeys) {
        child.send(typed.bytes);
        const std::string expected = encode(typed.keys);
        const std::string got = child.read_report(expected.size());
        EXPECT_EQ(describe(got), describe(expected)) << typed.what;
    }
    child.send("\n");
    EXPECT_EQ(describe(child.read_report(2)), describe(encode({GetParam().line_feed}))) << "line feed";
    child.send("\x11");
    const std::string modes_before = child.read_report_line();
    EXPECT_EQ(child.read_report_line(), modes_before) << "modes after the end";
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalKeysByTerm,
    testing::Values(TerminalKind{"xterm-256color", {10, 36}}, TerminalKind{"screen", {10, 36}},
                    TerminalKind{"tmux-256color", {10, 36}}, TerminalKind{"linux", {13, 28}},
                    TerminalKind{"rxvt-unicode", {10, 36}}, TerminalKind{"vt100", {10, 36}},
                    TerminalKind{"vt220", {13, 28}}, TerminalKind{"ansi", {13, 28}},
                    // Unknown to terminfo: decoded as xterm, on a plain ANSI screen that has no
                    // keypad mode to switch on.
                    TerminalKind{"no-such-terminal", {13, 28}}),
    [](const testing::TestParamInfo<TerminalKind>& param) {
        std::string name = param.param.term;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

TEST(TerminalKeys, EscAloneAnswersQuickly) {
    PtyChild child({}, echo_keys);
    ASSERT_EQ(child.read_report(1), "R");
    const auto sent = test_support::Clock::now();
    child.send("\033");
    EXPECT_EQ(describe(child.read_report(2)), describe(encode({{27, 1}})));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(test_support::Clock::now() - sent);
    EXPECT_LT(waited.count(), 400) << "Esc must not wait for the rest of a sequence for long";
    child.send("\x11");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// ESCDELAY sets the escape delay in milliseconds, as curses programs take it; anything that is not a
// whole number of 0 or more (in the forms strtol reads) leaves the default.
TEST(TerminalKeys, EscapeDelaySetting) {
    struct Setting {
        const char* value;
        long long milliseconds;
    };
    for (const Setting& setting : {Setting{nullptr, 50}, Setting{"", 50}, Setting{"0", 0}, Setting{"25", 25},
                                   Setting{"1000", 1000}, Setting{"0x20", 32}, Setting{"-5", 50},
                                   Setting{"25ms", 50}, Setting{"fast", 50}, Setting{"99999999999", 50}})
        EXPECT_EQ(platform::escape_delay(setting.value).count(), setting.milliseconds)
            << (setting.value ? setting.value : "unset");
}

// A lone Esc is the Esc key only once the escape delay has passed without a byte after it; a sequence
// whose bytes come apart, but closer together than the delay, is still its key.
TEST(TerminalKeys, EscapeDelayIsTheLongestPauseWithinASequence) {
    const auto with_delay = [](const char* milliseconds) {
        return [milliseconds](int report) {
            setenv("ESCDELAY", milliseconds, 1);
            return echo_keys(report);
        };
    };
    {
        PtyChild child({}, with_delay("400"));
        ASSERT_EQ(child.read_report(1), "R");
        const auto sent = test_support::Clock::now();
        child.send("\033");
        EXPECT_EQ(describe(child.read_report(2)), describe(encode({{27, 1}})));
        EXPECT_GE(test_support::Clock::now() - sent, std::chrono::milliseconds(400));
        child.send("\x11");
        EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
    }
    struct Cut {
        std::string_view before, after;
        Key key;
    };
    PtyChild child({}, with_delay("5000"));
    ASSERT_EQ(child.read_report(1), "R");
    for (const Cut& cut :
         {Cut{"\033", "[D", {0, 75}}, Cut{"\033[", "D", {0, 75}}, Cut{"\033[1;", "5D", {0, 115}}}) {
        child.send(cut.before);
        usleep(150000);
        child.send(cut.after);
        EXPECT_EQ(describe(child.read_report(2)), describe(encode({cut.key})))
            << "cut after " << cut.before.size();
    }
    child.send("\x11");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// While the program runs, the terminal is raw: no echo, no line editing, no signals from keys, no
// flow control, carriage returns as they are typed.
TEST(TerminalKeys, TerminalIsRawWhileTheProgramRuns) {
    PtyChild child({}, echo_keys);
    ASSERT_EQ(child.read_report(1), "R");
    termios modes{};
    ASSERT_EQ(tcgetattr(child.master(), &modes), 0);
    EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(modes.c_iflag & (IXON | ICRNL | ISTRIP), 0u);
    child.send("\x11");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// The erase character the terminal was set up with (stty erase) is Backspace too.
TEST(TerminalKeys, TheTerminalsEraseCharacterIsBackspace) {
    PtyChild child({}, [](int report) {
        termios modes{};
        tcgetattr(STDIN_FILENO, &modes);
        modes.c_cc[VERASE] = 0x17; // Ctrl-W
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        return echo_keys(report);
    });
    ASSERT_EQ(child.read_report(1), "R");
    child.send("\x17\x15");
    EXPECT_EQ(describe(child.read_report(4)), describe(encode({{8, 14}, {0x15, 22}})));
    child.send("\x11");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// Keys typed before the program took the terminal went through its modes as found: Enter became a
// line feed. They arrive as they were typed; a line feed typed afterwards is Ctrl-J again.
TEST(TerminalKeys, KeysTypedBeforeRawModeArriveAsTyped) {
    PtyChild child({}, [](int report) {
        test_support::report_bytes(report, "S");
        pollfd input{STDIN_FILENO, POLLIN, 0};
        poll(&input, 1, 5000); // a whole line waits in the terminal, not yet read
        return echo_keys(report);
    });
    ASSERT_EQ(child.read_report(1), "S");
    child.send("ab\rc");
    ASSERT_EQ(child.read_report(1), "R");
    EXPECT_EQ(describe(child.read_report(8)), describe(encode({{'a', 30}, {'b', 48}, {13, 28}, {'c', 46}})));
    child.send("\n\r");
    EXPECT_EQ(describe(child.read_report(4)), describe(encode({{10, 36}, {13, 28}})));
    child.send("\x11");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// Ctrl-C is the break key's interrupt, not a key in the queue: the flag rises as the byte arrives,
// ahead of keys typed before it and not yet taken; pressed again while pending, it asks for the end.
TEST(TerminalKeys, CtrlCRaisesTheBreakAtOnceAndAgainAsksForTheEnd) {
    PtyChild child({}, [](int report) {
        auto console = platform::HostConsole::open();
        test_support::report_bytes(report, "R");
        while (!platform::break_raised())
            console->keyboard().wait_for_key();
        int keys = 0;
        while (console->keyboard().key_waiting()) {
            console->keyboard().read_key();
            ++keys;
        }
        test_support::report_bytes(report, "B" + std::to_string(keys));
        while (platform::termination_pending() == 0)
            console->keyboard().wait_for_key();
        test_support::report_bytes(
            report, platform::termination_requested() == platform::Ending::BreakAgain ? "E" : "?");
        console->finish();
        return 0;
    });
    ASSERT_EQ(child.read_report(1), "R");
    child.send("abc\x03");
    EXPECT_EQ(child.read_report(2), "B3");
    child.send("\x03");
    EXPECT_EQ(child.read_report(1), "E");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// Keys typed while the program ends never reach what reads the terminal next.
TEST(TerminalKeys, TypedAheadKeysAreDroppedAtTheEnd) {
    PtyChild child({}, [](int report) {
        auto console = platform::HostConsole::open();
        test_support::report_bytes(report, "R");
        while (!console->keyboard().key_waiting()) // the keys arrive, and are not taken
            console->keyboard().wait_for_key();
        console->finish();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        test_support::report_bytes(report, poll(&input, 1, 0) == 0 ? "empty" : "LEFT!");
        return 0;
    });
    ASSERT_EQ(child.read_report(1), "R");
    child.send("dir\r");
    EXPECT_EQ(child.read_report(5), "empty");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

} // namespace
