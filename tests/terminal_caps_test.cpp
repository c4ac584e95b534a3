// Capability strings as they go to the terminal: the terminal library's padding marks ($<5>) are
// never part of them (the library turns them into pad characters or drops them).
#include "platform/terminal/terminal_caps.h"
#include "tests/support/pty_session.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Without the pad characters (NUL) that the library puts in for padding a terminal needs.
std::string unpadded(std::string bytes) {
    std::erase(bytes, '\0');
    return bytes;
}

struct Capability {
    const char* term;
    const char* name;
    std::string bytes; // what goes out; empty when the description lacks it
};

void PrintTo(const Capability& c, std::ostream* out) {
    *out << c.term << " " << c.name;
}

class TerminalCaps : public testing::TestWithParam<Capability> {};

// The descriptions of the older terminals carry padding on attribute, clearing, cursor and
// line-drawing strings; the newer ones none; a dumb terminal lacks most strings.
TEST_P(TerminalCaps, CapabilityGoesOutWithoutItsPaddingMarks) {
    const Capability& c = GetParam();
    test_support::PtyChild child({25, 80, c.term}, [&c](int report) {
        platform::TerminalCaps::load(STDOUT_FILENO);
        test_support::report_bytes(report, platform::capability_bytes(c.name) + "\n");
        return 0;
    });
    const std::string bytes = child.read_report_line();
    EXPECT_EQ(unpadded(bytes), c.bytes);
    EXPECT_EQ(bytes.find("$<"), std::string::npos);
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, TerminalCaps,
    testing::Values(Capability{"vt100", "sgr0", "\033[m\017"}, Capability{"vt100", "clear", "\033[H\033[J"},
                    Capability{"vt102", "bold", "\033[1m"}, Capability{"vt220", "rmacs", "\033(B"},
                    Capability{"vt220", "smacs", "\033(0"},
                    Capability{"xterm-256color", "smkx", "\033[?1h\033="}, Capability{"dumb", "smkx", ""}),
    [](const testing::TestParamInfo<Capability>& param) {
        std::string name = std::string(param.param.term) + "_" + param.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// The cursor moves of a description with padding reach the terminal without it.
TEST(TerminalCapsCursor, MovesOfAPaddedDescriptionCarryNoMarks) {
    test_support::PtyChild child({25, 80, "vt100"}, [](int report) {
        const auto caps = platform::TerminalCaps::load(STDOUT_FILENO);
        test_support::report_bytes(report, (caps ? caps->cursor_to(4, 27) : "none") + "\n");
        return 0;
    });
    EXPECT_EQ(unpadded(child.read_report_line()), "\033[5;28H");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// Cursor moves formatted by the program send what the terminal library formats, for descriptions
// whose move is the ANSI one and for one padded (vt100, whose moves the library keeps), and for the
// plain ANSI strings; in a child, since a loaded description stays for the process.
TEST(TerminalCapsCursor, MovesFormattedByHandAreTheLibrarysMoves) {
    struct MoveCase {
        const char* term; // nullptr: the plain ANSI strings
        bool by_hand;     // whether the short road is taken for it
    };
    for (const MoveCase& moves :
         {MoveCase{"xterm", true}, MoveCase{"tmux-256color", true}, MoveCase{"screen", true},
          MoveCase{"linux", true}, MoveCase{"rxvt-unicode", true}, MoveCase{"vt100", false},
          MoveCase{nullptr, true}}) {
        const char* name = moves.term != nullptr ? moves.term : "plain ansi";
        test_support::PtyChild child(
            {25, 80, moves.term != nullptr ? moves.term : "xterm"}, [&moves](int report) {
                const platform::TerminalCaps caps = moves.term != nullptr
                                                        ? platform::TerminalCaps::load(STDOUT_FILENO).value()
                                                        : platform::TerminalCaps::plain_ansi();
                const std::uint64_t before = platform::ansi_moves_by_hand();
                int differing = 0;
                for (int row = 0; row < 120; ++row)
                    for (int column = 0; column < 260; ++column)
                        if (caps.cursor_to(row, column, platform::CursorMoving::ThroughTheLibrary) !=
                            caps.cursor_to(row, column, platform::CursorMoving::AnsiByHand))
                            ++differing;
                const std::uint64_t by_hand = platform::ansi_moves_by_hand() - before;
                test_support::report_bytes(report, std::to_string(differing) + " " + std::to_string(by_hand) +
                                                       " " + caps.cursor_to(9, 99) + "\n");
                return 0;
            });
        const std::string line = child.read_report_line();
        ASSERT_EQ(WEXITSTATUS(child.wait()), 0) << name;
        std::istringstream fields(line);
        int differing = -1;
        std::uint64_t by_hand = 0;
        std::string sample;
        fields >> differing >> by_hand >> sample;
        EXPECT_EQ(differing, 0) << name;
        EXPECT_EQ(by_hand, moves.by_hand ? 120u * 260u : 0u) << name;
        EXPECT_EQ(unpadded(sample), "\033[10;100H") << name;
    }
}

} // namespace
