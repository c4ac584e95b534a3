// Capability strings as they go to the terminal: the terminal library's padding marks ($<5>) are
// never part of them (the library turns them into pad characters or drops them), and one sent by name
// arrives whole.
#include "platform/terminal/terminal_caps.h"
#include "tests/support/pty_session.h"

#include <gtest/gtest.h>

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
        const bool sent = platform::send_capability(STDOUT_FILENO, c.name);
        test_support::report_bytes(report, sent ? "sent\n" : "not sent\n");
        return 0;
    });
    const std::string bytes = child.read_report_line();
    EXPECT_EQ(unpadded(bytes), c.bytes);
    EXPECT_EQ(bytes.find("$<"), std::string::npos);
    EXPECT_EQ(child.read_report_line(), c.bytes.empty() ? "not sent" : "sent");
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    EXPECT_EQ(child.output(), bytes) << "sent as given";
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

} // namespace
