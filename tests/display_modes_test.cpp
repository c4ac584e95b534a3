// Display modes, the line width, the key line on row 25, and the screen's start-up and end steps.
#include "control/failure.h"
#include "tests/support/console_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using console::Arguments;
using console::KeyLine;
using console_test::ScreenFixture;

// Returns the code of the failure the operation raises, or nothing when it raises none, so
// comparing with a number also fails when no error came. Exceptions of other types pass through.
template <typename F> std::optional<int> error_of(F&& operation) {
    try {
        operation();
    } catch (const control::Failure& failure) {
        return failure.code;
    }
    return std::nullopt;
}

// Starts in mode 2, 80 columns, unless a derived fixture names another mode. The marker tells
// whether a step cleared the screen: it is printed at row 5, column 10, and looked for at index 9
// because columns count from 1.
class DisplayModesTest : public ScreenFixture {
  protected:
    explicit DisplayModesTest(std::uint8_t start_mode = 2) : ScreenFixture(start_mode) {}
    void print_marker() {
        screen.set_cursor({5, 10});
        screen.print_text(constant("MARK"));
    }
    bool marker_shown() const { return row(5).substr(9, 4) == "MARK"; }
};

// Start-up translates the mode the firmware reports: graphics modes become the text mode of their
// width; mode 7 gets the monochrome cursor lines.
TEST(DisplayModesStartUp, TranslatesTheFoundMode) {
    struct Case {
        std::uint8_t found;
        std::uint8_t mode;
        int width;
        int cursor_start;
    };
    const Case cases[] = {{0, 0, 40, 6}, {1, 1, 40, 6}, {2, 2, 80, 6}, {3, 3, 80, 6},
                          {4, 0, 40, 6}, {5, 0, 40, 6}, {6, 2, 80, 6}, {7, 7, 80, 11}};
    for (const Case& c : cases) {
        platform::FakePlatform platform(c.found);
        values::DataArea data;
        values::StringArea area(data);
        console::Tones tones(platform.timer);
        console::TextScreen screen(platform.services, area, tones);
        screen.start_up();
        EXPECT_EQ(platform.video.get_mode(), c.mode) << int(c.found);
        EXPECT_EQ(screen.state().mode, c.mode);
        // The start mode is kept in its translated form, so a start in graphics mode 4 is
        // remembered as text mode 0.
        EXPECT_EQ(screen.state().start_mode, c.mode);
        EXPECT_EQ(screen.width(), c.width);
        EXPECT_EQ(screen.state().cursor_start, c.cursor_start);
        EXPECT_TRUE(platform.video.cursor_hidden());
        // The platform's shown() counts rows and columns from 0, unlike the cell() of the
        // fixtures; this is the last cell of row 25, left blank because the key line starts
        // switched off.
        EXPECT_EQ(platform.video.shown(24, c.width - 1).code, 0);
    }
}

// Mode 2 is already in force, so the request changes nothing and the cursor stays behind the
// marker, at column 10 + 4 = 14.
TEST_F(DisplayModesTest, JobsModeOnStartMode2ClearsNothing) {
    print_marker();
    screen.set_screen_mode({0, 0, 0});
    EXPECT_TRUE(marker_shown());
    EXPECT_EQ(screen.state().mode, 2);
    EXPECT_EQ(cursor(), std::make_pair(5, 14));
}

class DisplayModesStartedIn : public ScreenFixture, public ::testing::WithParamInterface<std::uint8_t> {
  protected:
    DisplayModesStartedIn() : ScreenFixture(GetParam()) {}
};

// The same request as on start mode 2, but here the mode differs, so it is really set. Besides
// clearing, it drops the colours: attribute 15 + 16 falls back to 7 and the background to 0. A
// switch by set_width keeps them.
TEST_P(DisplayModesStartedIn, JobsModeSetsMode2AndClears) {
    screen.set_color({15, 1});
    screen.set_cursor({5, 10});
    screen.print_text(constant("MARK"));
    screen.set_screen_mode({0, 0, 0});
    EXPECT_EQ(platform.video.get_mode(), 2);
    EXPECT_EQ(screen.state().mode, 2);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(screen.state().print_attribute, 7);
    EXPECT_EQ(screen.state().background, 0);
    EXPECT_EQ(cell(25, 1), (platform::Cell{0, 7}));
}

INSTANTIATE_TEST_SUITE_P(ColourAndMonochrome, DisplayModesStartedIn, ::testing::Values(3, 7));

// The text mode is 0 at width 40 or 2 at width 80, plus 1 when the second argument is 1. The width
// change keeps that argument, so 3 becomes 1, and taking it away at width 40 gives 0.
TEST_F(DisplayModesTest, TextModeFromWidthAndColourBurst) {
    screen.set_screen_mode({0, 1});
    EXPECT_EQ(screen.state().mode, 3);
    screen.set_width(40);
    EXPECT_EQ(screen.state().mode, 1);
    screen.set_screen_mode({0, 0});
    EXPECT_EQ(screen.state().mode, 0);
    EXPECT_EQ(platform.video.get_mode(), 0);
    EXPECT_EQ(screen.width(), 40);
}

TEST_F(DisplayModesTest, PagesOfTheSameModeOnlySelectTheVisualPage) {
    screen.set_color(15);
    print_marker();
    screen.set_screen_mode({0, 0, 1}); // visual page omitted: the active one
    EXPECT_EQ(screen.state().active_page, 1);
    EXPECT_EQ(screen.state().visual_page, 1);
    EXPECT_EQ(platform.video.visual_page(), 1);
    screen.set_screen_mode({0, 0, 2, 3});
    EXPECT_EQ(screen.state().active_page, 2);
    EXPECT_EQ(platform.video.visual_page(), 3);
    // Omitted arguments keep their former values, so this only goes back to page 0. The marker is
    // still there because changing pages within a mode clears nothing.
    screen.set_screen_mode({std::nullopt, std::nullopt, 0, 0});
    EXPECT_TRUE(marker_shown());
    EXPECT_EQ(screen.state().print_attribute, 15);
    const std::uint8_t expected[4] = {0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + 4, screen.state().screen_arguments));
}

// Too many arguments answer 2 and values out of range answer 5. The checks must be finished before
// the first change, or a refused call would leave a half-set state. Width 80 has pages 0 to 3, and
// graphics modes have page 0 alone.
TEST_F(DisplayModesTest, ModeArgumentErrorsChangeNothing) {
    struct Case {
        const char* name;
        Arguments args;
        int code;
    };
    const Case cases[] = {
        {"five arguments", {0, 0, 0, 0, 0}, 2},
        {"mode 3", {3}, 5},
        {"argument 256", {0, 256}, 5},
        {"active page 4 at width 80", {0, 0, 4}, 5},
        {"visual page 4 at width 80", {0, 0, 0, 4}, 5},
        {"graphics on page 1", {1, 0, 1}, 5},
        {"graphics showing page 1", {2, 0, 0, 1}, 5},
    };
    print_marker();
    for (const Case& c : cases) {
        const console::ScreenState before = screen.state();
        EXPECT_EQ(error_of([&] { screen.set_screen_mode(c.args); }), c.code) << c.name;
        EXPECT_TRUE(screen.state() == before) << c.name;
    }
    EXPECT_TRUE(marker_shown());
}

// The narrow screen has eight pages, 0 to 7, so page 7 passes here although page 4 is already
// refused at width 80.
TEST_F(DisplayModesTest, PagesUpTo7AtWidth40) {
    screen.set_width(40);
    screen.set_screen_mode({0, 0, 7});
    EXPECT_EQ(screen.state().active_page, 7);
    EXPECT_EQ(error_of([&] { screen.set_screen_mode({0, 0, 8}); }), 5);
}

TEST_F(DisplayModesTest, GraphicsRequests) {
    screen.set_screen_mode({2});
    EXPECT_EQ(screen.state().mode, 6);
    EXPECT_EQ(screen.width(), 80);
    // Mode 6 refuses colours altogether, while modes 4 and 5 take a background and a palette.
    EXPECT_EQ(error_of([&] { screen.set_color(1); }), 5);
    screen.set_screen_mode({1});
    EXPECT_EQ(screen.state().mode, 4);
    EXPECT_EQ(screen.width(), 40);
    screen.set_screen_mode({1, 1});
    EXPECT_EQ(screen.state().mode, 5);
    screen.set_color({9, 3}); // graphics: background and palette
    EXPECT_EQ(screen.state().background, 9);
    // Palette 3 is stored as 1. The background goes to the border as well.
    EXPECT_EQ(screen.state().palette, 1);
    EXPECT_EQ(platform.video.border(), 9);
    EXPECT_EQ(error_of([&] { screen.set_color({1, 0, 0}); }), 2);
}

class DisplayModesMonochrome : public DisplayModesTest {
  protected:
    DisplayModesMonochrome() : DisplayModesTest(7) {}
};

// A monochrome start has no graphics to offer, so the request sets mode 7 once more. That clears
// the screen and homes the cursor, but unlike a change to mode 2 it keeps the print attribute.
TEST_F(DisplayModesMonochrome, GraphicsRequestSetsMode7Again) {
    screen.set_color(15);
    print_marker();
    screen.set_screen_mode({1});
    EXPECT_EQ(platform.video.get_mode(), 7);
    EXPECT_EQ(screen.state().mode, 7);
    EXPECT_FALSE(marker_shown());
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(screen.state().print_attribute, 15);
}

TEST_F(DisplayModesMonochrome, WidthDoesNothing) {
    print_marker();
    screen.set_width(40);
    screen.set_width(80);
    EXPECT_EQ(screen.state().mode, 7);
    EXPECT_EQ(screen.width(), 80);
    EXPECT_TRUE(marker_shown());
    // The width is checked even where it has no effect: 40 and 80 are accepted and ignored, 50 is
    // still an error.
    EXPECT_EQ(error_of([&] { screen.set_width(50); }), 5);
}

TEST_F(DisplayModesTest, SameWidthDoesNothing) {
    print_marker();
    const console::ScreenState before = screen.state();
    // The version shows whether the video was touched at all; equal states alone would not reveal
    // a redraw with the same result.
    const std::uint64_t version = platform.video.version();
    screen.set_width(80);
    EXPECT_TRUE(screen.state() == before);
    EXPECT_EQ(platform.video.version(), version);
}

TEST_F(DisplayModesTest, WidthSwitchesTheModeAndKeepsTheColours) {
    screen.set_color({15, 1});
    print_marker();
    EXPECT_EQ(error_of([&] { screen.set_width(50); }), 5);
    EXPECT_TRUE(marker_shown());
    screen.set_width(40);
    EXPECT_EQ(screen.state().mode, 0);
    EXPECT_EQ(platform.video.get_mode(), 0);
    EXPECT_EQ(screen.width(), 40);
    EXPECT_FALSE(marker_shown());
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    // Foreground 15 and background 1 combine to 15 + 16 * 1 = 31. The attribute survives the mode
    // switch and also colours the blank cells of row 25.
    EXPECT_EQ(screen.state().print_attribute, 15 + 16);
    EXPECT_EQ(cell(25, 40), (platform::Cell{0, 15 + 16}));
    screen.set_screen_mode({0, 1});
    screen.set_width(80);
    EXPECT_EQ(screen.state().mode, 3);
}

// In graphics the width picks between modes 4 and 6, so the change of width is also a change of
// resolution.
TEST_F(DisplayModesTest, WidthInGraphics) {
    screen.set_screen_mode({2});
    screen.set_width(40);
    EXPECT_EQ(screen.state().mode, 4);
    screen.set_width(80);
    EXPECT_EQ(screen.state().mode, 6);
}

// The key line: the number digit in the print attribute, up to 6 characters of the key's text in
// attribute 112 (7 when the background is not 0), blanks in the clear attribute up to the next key.
TEST_F(DisplayModesTest, KeyLineShowsTheLabels) {
    screen.set_cursor({3, 3});
    screen.set_key_line(KeyLine::On);
    EXPECT_TRUE(screen.state().key_line);
    std::string expected;
    // Ten keys of 8 columns fill the 80: one digit and seven places for text and gap. Key 10 shows
    // as 0 and starts at column 9 * 8 + 1 = 73.
    for (int key = 1; key <= 10; ++key)
        expected += std::to_string(key % 10) + std::string(7, ' ');
    EXPECT_EQ(row(25), expected);
    EXPECT_EQ(cell(25, 1), (platform::Cell{'1', 7}));
    EXPECT_EQ(cell(25, 2), (platform::Cell{' ', 7}));
    EXPECT_EQ(cell(25, 73), (platform::Cell{'0', 7}));
    // Drawing the key line must leave the cursor where the program had put it.
    EXPECT_EQ(hardware_cursor(), std::make_pair(3, 3));

    // With the key line on, a new text is drawn at once. Key 2 owns columns 9 to 16: its digit,
    // the first six characters in columns 10 to 15 and a blank in 16. Key 3 starts at 17, so its
    // carriage return lands in column 19.
    screen.set_key_text(2, "LONGTEXT");
    screen.set_key_text(3, "R\r");
    EXPECT_EQ(row(25).substr(8, 16), "2LONGTE 3R.     ");
    EXPECT_EQ(cell(25, 10).attr, 112);
    EXPECT_EQ(cell(25, 15).attr, 112);
    EXPECT_EQ(cell(25, 16).attr, 7);
    EXPECT_EQ(cell(25, 19).code, 27); // a carriage return in a text shows as character 27

    screen.set_color({7, 1});
    // The clear redraws the key line in the new colours. With background 1 the text turns from 112
    // to 7, while digits and blanks take 7 + 16 = 23.
    screen.clear_screen();
    EXPECT_EQ(cell(25, 10), (platform::Cell{'L', 7}));
    EXPECT_EQ(cell(25, 9), (platform::Cell{'2', 7 + 16}));
    EXPECT_EQ(cell(25, 16), (platform::Cell{' ', 7 + 16}));
}

TEST_F(DisplayModesTest, KeyLineAtWidth40HasFiveKeys) {
    screen.set_width(40);
    screen.set_key_line(KeyLine::On);
    std::string expected;
    for (int key = 1; key <= 5; ++key)
        expected += std::to_string(key) + std::string(7, ' ');
    EXPECT_EQ(row(25), expected);
}

// Switched off, row 25 holds code 0 rather than spaces, in the attribute in force at the last
// clear: 7 after the mode change, 15 once the new colour is followed by a clear.
TEST_F(DisplayModesTest, KeyLineOffBlanksRow25AfterEveryClearAndModeChange) {
    screen.set_key_line(KeyLine::On);
    screen.set_key_line(KeyLine::Off);
    EXPECT_FALSE(screen.state().key_line);
    for (int c = 1; c <= 80; ++c)
        ASSERT_EQ(cell(25, c), (platform::Cell{0, 7})) << c;
    screen.set_screen_mode({0, 1});
    EXPECT_EQ(cell(25, 80), (platform::Cell{0, 7}));
    screen.set_color(15);
    screen.clear_screen();
    EXPECT_EQ(cell(25, 80), (platform::Cell{0, 15}));
    // Switching to the state it already has draws nothing.
    const std::uint64_t version = platform.video.version();
    screen.set_key_line(KeyLine::Off);
    EXPECT_EQ(platform.video.version(), version);
}

// The list is ordinary output from the cursor on, so ten lines leave the cursor on row 11. It does
// not switch the key line on.
TEST_F(DisplayModesTest, KeyListWritesOneLinePerKey) {
    screen.set_key_text(4, "DIR\r");
    screen.set_key_line(KeyLine::List);
    const std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[0], "F1");
    EXPECT_EQ(shown[3], "F4 DIR.");
    EXPECT_EQ(shown[9], "F10");
    EXPECT_EQ(cursor(), std::make_pair(11, 1));
    EXPECT_FALSE(screen.state().key_line);
}

// The end step: the mode found at start-up comes back after a normal end, or after any end when the
// equipment word changed; the break key and untrapped failures keep the last screen.
struct EndCase {
    const char* name;
    std::uint8_t start_mode;
    bool normal;
    bool equipment_changed;
    // The expected outcome: true when the end sets the start mode again, which also clears the
    // screen.
    bool cleared;
};
// GoogleTest finds this overload through the namespace of EndCase and uses it to show the
// parameter by name in its messages.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}
class DisplayModesEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DisplayModesEnd, RestoresTheModeOnlyAsTheRulesSay) {
    const EndCase& c = GetParam();
    platform::FakePlatform platform(c.start_mode);
    values::DataArea data;
    values::StringArea area(data);
    values::ConstantArea constants(data);
    console::Tones tones(platform.timer);
    console::TextScreen screen(platform.services, area, tones);
    screen.start_up();
    // Puts mode 2 in force whatever the start mode, so that afterwards the mode tells whether the
    // end restored anything.
    screen.set_screen_mode({0, 0, 0});
    screen.set_cursor({5, 1});
    screen.print_text(constants.add_text("LAST"));
    screen.set_key_line(KeyLine::On);
    // Two tones, so that the end can meet one waiting in the queue besides the one playing; it
    // must silence both.
    tones.sound_tone(440, 100);
    tones.sound_tone(220, 100);
    if (c.equipment_changed) platform.low.equipment_word ^= 0x30;
    // Taken after the change above, so the word differs from it after the end only if the end
    // itself wrote another value. That must happen just in the cases where the test had altered
    // it.
    const std::uint16_t equipment = platform.low.equipment_word;

    screen.end(c.normal);

    EXPECT_EQ(platform.video.get_mode(), c.cleared ? c.start_mode : 2) << c.name;
    EXPECT_EQ(platform.video.shown(4, 0).code == 'L', !c.cleared) << c.name;
    EXPECT_EQ(platform.video.shown(24, 0).code, 0) << c.name; // key line off
    EXPECT_FALSE(screen.state().key_line);
    EXPECT_FALSE(tones.playing());
    EXPECT_EQ(tones.queued(), 0u);
    // The last event sent to the timer must be frequency 0, or the tone would go on sounding after
    // the program.
    EXPECT_EQ(platform.timer.events().back().frequency, 0);
    EXPECT_FALSE(platform.video.cursor_hidden());
    // The cursor comes back visible with the lines that suit the start mode, even where the screen
    // is kept and mode 2 stays in force.
    EXPECT_EQ(platform.video.cursor_start(), c.start_mode == 7 ? 11 : 6);
    EXPECT_EQ(platform.video.cursor_stop(), c.start_mode == 7 ? 12 : 7);
    EXPECT_EQ(platform.low.equipment_word != equipment, c.equipment_changed) << c.name;
    EXPECT_EQ(screen.row(), c.cleared ? 1 : 5) << c.name;
}

// A normal end after a start in mode 2 clears nothing because that mode is already in force; a
// changed equipment word clears even then, and even after a break. The names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DisplayModesEnd,
    ::testing::Values(EndCase{"started_in_2_normal", 2, true, false, false},
                      EndCase{"started_in_3_normal", 3, true, false, true},
                      EndCase{"started_in_7_normal", 7, true, false, true},
                      EndCase{"started_in_3_break", 3, false, false, false},
                      EndCase{"started_in_2_equipment_changed_break", 2, false, true, true},
                      EndCase{"started_in_3_equipment_changed_break", 3, false, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
