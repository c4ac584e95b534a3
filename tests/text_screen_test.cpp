// The text screen: printing with the fit rule, put_char and the device level, scrolling of rows 1-24,
// the cursor and colour operations with their optional arguments.
#include "control/failure.h"
#include "tests/support/console_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using console::Arguments;
using console_test::ScreenFixture;

// Tests here address the screen through 1-based rows and columns. The labels carry their row
// numbers, so a test can read off how far a scroll went: R3 found on row 1 means two scrolls.
class TextScreenTest : public ScreenFixture {
  protected:
    // Writes a row label at the start of each of rows 1-25 without moving the screen's cursor rules.
    void label_rows() {
        for (int r = 1; r <= 24; ++r) {
            screen.set_cursor({r, 1});
            screen.print_text(constant("R" + std::to_string(r)));
        }
        // Row 25 is written with print_text, which leaves the line open. A line end on row 24 or
        // 25 would scroll the labels just placed.
        screen.set_cursor({25, 1});
        screen.print_text(constant("KEYROW"));
    }
};

// Turns a thrown control::Failure into its code, and a normal return into an empty optional.
// Comparing the result with an expected code therefore also fails when nothing was thrown. An
// exception of another type passes through to the test framework.
template <typename F> std::optional<int> error_of(F&& operation) {
    try {
        operation();
    } catch (const control::Failure& failure) {
        return failure.code;
    }
    return std::nullopt;
}

// A cleared row 25 holds code 0 while row 1 holds blanks, both in attribute 7. The two may look
// the same on a display, so the test compares whole cells and not the text of the rows.
TEST_F(TextScreenTest, StartUpClearsWithRow25InCodeZero) {
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_TRUE(platform.video.cursor_hidden());
    for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(cell(25, c), (platform::Cell{0, 7})) << c;
        EXPECT_EQ(cell(1, c), (platform::Cell{' ', 7})) << c;
    }
}

// The fit rule: a text that does not fit on the rest of the row starts on the next one; from column 1
// a text is never moved, however long.
struct FitCase {
    int column;
    int length;
    std::pair<int, int> first_char; // where the text's first character lands
};
// The test framework finds this by its name and argument type, and uses it to describe a failing
// parameter in words instead of raw bytes.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << "column " << c.column << ", length " << c.length;
}
class TextScreenFit : public TextScreenTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TextScreenFit, PlacesTheText) {
    const FitCase& c = GetParam();
    screen.set_cursor({5, c.column});
    // Only the first character is an A and the rest are x, so the A shows where the text began
    // even when the text wraps over several rows.
    screen.print_text(temp(std::string(c.length, 'x').replace(0, 1, "A")));
    // Screen columns count from 1 and string positions from 0, hence the subtraction.
    EXPECT_EQ(row(c.first_char.first)[c.first_char.second - 1], 'A');
    // The text was a temporary, and printing it must have released it whether it stayed on the row
    // or moved.
    EXPECT_EQ(area.temporaries_alive(), 0);
}

// From column 71 there are 80 - 71 + 1 = 10 columns left. Ten characters stay on row 5 and eleven
// start on row 6. From column 1, 200 characters stay at row 5 although they need three rows, while
// 80 characters from column 2 move.
INSTANTIATE_TEST_SUITE_P(Rule, TextScreenFit,
                         ::testing::Values(FitCase{1, 200, {5, 1}},  // longer than a row, wraps in place
                                           FitCase{71, 10, {5, 71}}, // exactly the rest of the row
                                           FitCase{71, 11, {6, 1}},  // one too many
                                           FitCase{80, 1, {5, 80}},  // last column
                                           FitCase{80, 2, {6, 1}},
                                           FitCase{2, 80, {6, 1}}, // a full row from column 2
                                           FitCase{30, 0, {5, 30}}),
                         [](const auto& test) {
                             // The name is put together from column and length, so each pair may
                             // stand in the table only once: test names within a suite must
                             // differ.
                             return "column_" + std::to_string(test.param.column) + "_length_" +
                                    std::to_string(test.param.length);
                         });

// Bytes printed from outside the area (the marquee's pieces) land exactly as the same text does.
struct SpanCase {
    const char* name;
    int column;
    std::string bytes;
};
void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}
// Compares the two ways of passing a text, as a descriptor from the string area and as a span of
// bytes, by taking a snapshot after each.
class TextScreenSpan : public TextScreenTest, public ::testing::WithParamInterface<SpanCase> {
  protected:
    // Equality is member by member, so two snapshots match only when the screen's own state, the
    // 25 by 80 cells and the video cursor of page 0 all agree.
    struct Snapshot {
        console::ScreenState state;
        std::vector<platform::Cell> cells;
        std::pair<int, int> video_cursor;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const {
        Snapshot shot{screen.state(), {}, {platform.video.cursor_row(0), platform.video.cursor_column(0)}};
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                shot.cells.push_back(cell(r, c));
        return shot;
    }
};

TEST_P(TextScreenSpan, PrintsAsTheTextDoes) {
    const SpanCase& c = GetParam();
    // The span points straight into the parameter's string. That string belongs to the test
    // framework and outlives the test body, so the bytes stay valid through both prints.
    const auto* first = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const std::span<const std::uint8_t> bytes(first, c.bytes.size());
    for (const bool line : {false, true}) {
        // Both runs start from a cleared screen and the same cursor position. Without the second
        // clearing, cells left by the first run could hide a print that stored nothing.
        screen.clear_screen();
        screen.set_cursor({5, c.column});
        if (line) {
            // A new temporary is made for each print, because printing releases the one it is
            // given.
            screen.print_line(temp(c.bytes));
        } else {
            screen.print_text(temp(c.bytes));
        }
        const Snapshot by_text = snapshot();
        screen.clear_screen();
        screen.set_cursor({5, c.column});
        if (line) {
            screen.print_line(bytes);
        } else {
            screen.print_text(bytes);
        }
        EXPECT_EQ(snapshot(), by_text) << (line ? "print_line" : "print_text");
    }
}

// The control code case is written as two adjacent literals because a hex escape takes in every
// hex digit that follows: in one literal the c and d of the text would become part of the escape.
INSTANTIATE_TEST_SUITE_P(Rule, TextScreenSpan,
                         ::testing::Values(SpanCase{"EndsBeforeTheLastColumn", 70, std::string(10, 'a')},
                                           SpanCase{"ReachesTheLastColumn", 71, std::string(10, 'b')},
                                           SpanCase{"OneTooMany", 71, std::string(11, 'c')},
                                           SpanCase{"LastColumnAlone", 80, "d"},
                                           SpanCase{"AFullRowFromColumn1", 1, std::string(80, 'e')},
                                           SpanCase{"Nothing", 30, ""},
                                           SpanCase{"AControlCodeInside", 10,
                                                    "ab\x1c"
                                                    "cd"},
                                           SpanCase{"TheMarqueesHighlight", 1, "-TALVEN"}),
                         [](const auto& test) { return std::string(test.param.name); });

// The 80th character already moves the cursor to row 2, column 1. The line end then moves it to
// row 3, which leaves row 2 empty. NEXT goes on row 3, and its own line end gives row 4.
TEST_F(TextScreenTest, EightyCharactersWithLineEndLeaveAnEmptyRow) {
    screen.print_line(temp(std::string(80, '=')));
    screen.print_line(constant("NEXT"));
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(80, '='), "", "NEXT"}));
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

TEST_F(TextScreenTest, EmptyPrintLineOnlyEndsTheLine) {
    screen.set_cursor({3, 40});
    screen.print_line(area.empty_text());
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
    EXPECT_EQ(hardware_cursor(), std::make_pair(4, 1));
}

// The constant is printed twice on purpose: the second print would go wrong if the first had
// released it. Only the temporary is given back, so none is alive at the end.
TEST_F(TextScreenTest, PrintingReleasesTemporariesAndKeepsConstants) {
    const values::TextDescriptor title = constant("TITLE");
    screen.print_text(title);
    screen.print_text(title);
    screen.print_line(temp("TEMP"));
    EXPECT_EQ(row(1).substr(0, 14), "TITLETITLETEMP");
    EXPECT_EQ(area.temporaries_alive(), 0);
    EXPECT_TRUE(area.invariant_holds());
}

// A and B fill columns 79 and 80 of row 24, and passing the last column scrolls at once. R24 moves
// to row 23 with AB at its end (3 + 75 + 2 = 80 columns), C lands at the start of row 24, and the
// cursor is left at column 2.
TEST_F(TextScreenTest, PastTheLastColumnOfRow24ScrollsRows1To24Only) {
    label_rows();
    screen.set_cursor({24, 79});
    screen.device_write("ABC");
    std::vector<std::string> expected;
    for (int r = 2; r <= 23; ++r)
        expected.push_back("R" + std::to_string(r));
    expected.push_back("R24" + std::string(75, ' ') + "AB");
    expected.push_back("C");
    expected.push_back("KEYROW");
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(cursor(), std::make_pair(24, 2));
}

// Two scrolls happen, one from row 25 and one from row 24. So R3 stands on row 1, R24 on row 22,
// and rows 23 and 24 are blank. Row 25 takes part in neither, though the first line end started
// there.
TEST_F(TextScreenTest, LineEndOnRow24Or25ScrollsAndStaysOnRow24) {
    label_rows();
    screen.set_cursor({25, 7});
    screen.new_line(); // from the key line row
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
    screen.set_cursor({24, 5});
    screen.device_write(13);
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
    EXPECT_EQ(row(1).substr(0, 3), "R3 ");
    EXPECT_EQ(row(22).substr(0, 3), "R24");
    EXPECT_EQ(row(23), std::string(80, ' '));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25).substr(0, 6), "KEYROW");
    EXPECT_EQ(hardware_cursor(), std::make_pair(24, 1));
}

// The row scrolled in takes the new colour 15. Row 23 is the former row 24 and keeps the attribute
// 7 it was cleared with, so a scroll must carry attributes along with codes.
TEST_F(TextScreenTest, ScrollFillsInTheClearAttribute) {
    screen.set_color(15);
    screen.set_cursor({24, 1});
    screen.new_line();
    EXPECT_EQ(cell(24, 1), (platform::Cell{' ', 15}));
    EXPECT_EQ(cell(23, 1), (platform::Cell{' ', 7}));
}

// put_char and the device level for the codes with actions of their own. Each case starts with the
// cursor at row 2, column 5 unless start says otherwise.
struct ControlCase {
    const char* name;
    std::pair<int, int> start;
    std::string bytes;
    std::pair<int, int> cursor;
    // Codes without a printable form, such as 8 or 1, appear as a full stop in the text that row()
    // gives, so the expected strings hold a full stop there.
    std::string row_text; // the start row's first 10 columns afterwards
};
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}
class TextScreenControl : public TextScreenTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(TextScreenControl, ActsOnTheCode) {
    const ControlCase& c = GetParam();
    screen.set_cursor({c.start.first, c.start.second});
    // The bytes go out one at a time, converted to unsigned first, since a plain char may be
    // signed and a code above 127 would otherwise turn negative.
    for (char b : c.bytes)
        screen.device_write(static_cast<std::uint8_t>(b));
    // The screen keeps its own cursor position beside the one in the video hardware. Both are
    // checked because a code that moves one must move the other.
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(hardware_cursor(), c.cursor);
    EXPECT_EQ(row(c.start.first).substr(0, 10), c.row_text);
}

// Tab stops lie at columns 1, 9, 17 and so on. From 1 or 8 the tab goes to 9, where the X lands,
// leaving the cursor at 10. From 9, already a stop, it goes on to 17. Left from column 1 goes to
// column 80 of the row above, except at row 1, where it stays.
INSTANTIATE_TEST_SUITE_P(
    Codes, TextScreenControl,
    ::testing::Values(ControlCase{"right", {2, 5}, "\x1c", {2, 6}, "          "},
                      ControlCase{"right_at_last_column", {2, 80}, "\x1c", {3, 1}, "          "},
                      ControlCase{"left", {2, 5}, "\x1d", {2, 4}, "          "},
                      ControlCase{"left_from_column_1", {2, 1}, "\x1d", {1, 80}, "          "},
                      ControlCase{"left_at_home_stays", {1, 1}, "\x1d", {1, 1}, "          "},
                      ControlCase{"carriage_return", {2, 5}, "A\r", {3, 1}, "    A     "},
                      ControlCase{"line_feed", {2, 5}, "A\n", {3, 1}, "    A     "},
                      ControlCase{"backspace_is_a_glyph", {2, 5}, "\b", {2, 6}, "    .     "},
                      ControlCase{"other_control_glyph", {2, 5}, "\x01\x1b", {2, 7}, "    ..    "},
                      ControlCase{"tab_from_1", {2, 1}, "\tX", {2, 10}, "        X "},
                      ControlCase{"tab_from_8", {2, 8}, "\tX", {2, 10}, "        X "},
                      ControlCase{"tab_from_9_is_a_full_stop", {2, 9}, "\t", {2, 17}, "          "},
                      ControlCase{"tab_at_last_column", {2, 80}, "\t", {3, 1}, "          "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TextScreenTest, BellSoundsAndShowsNothing) {
    screen.set_cursor({2, 5});
    screen.put_char(7);
    EXPECT_EQ(cursor(), std::make_pair(2, 5));
    EXPECT_EQ(row(2), std::string(80, ' '));
    ASSERT_EQ(platform.timer.events().size(), 1u);
    EXPECT_EQ(platform.timer.events()[0].frequency, 800);
    // The tone lasts 128 steps of the timer: it still plays at 127 and has ended at 128. Time
    // moves only through advance, and update is called after each advance so that the tones can
    // act on the new time.
    platform.timer.advance(127);
    tones.update();
    EXPECT_TRUE(tones.playing());
    platform.timer.advance(1);
    tones.update();
    EXPECT_FALSE(tones.playing());
}

TEST_F(TextScreenTest, FormFeedClears) {
    screen.print_text(constant("OLD"));
    screen.set_cursor({10, 10});
    screen.device_write(12);
    // The list from rows() leaves out empty rows at the end, so a cleared screen gives an empty
    // list.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(TextScreenTest, ClearScreenUsesTheClearAttribute) {
    screen.set_color(15);
    screen.print_text(constant("X"));
    screen.clear_screen();
    EXPECT_EQ(cell(1, 1), (platform::Cell{' ', 15}));
    EXPECT_EQ(cell(24, 80), (platform::Cell{' ', 15}));
    // Clearing gives row 25 the new attribute too, but with code 0 instead of a blank.
    EXPECT_EQ(cell(25, 1), (platform::Cell{0, 15}));
    screen.set_color(7);
    screen.print_text(constant("Y"));
    EXPECT_EQ(cell(1, 1), (platform::Cell{'Y', 7}));
}

// set_color's attribute: foreground bits 0-3, background bits 4-6, blink for foregrounds 16-31; the
// border gains its intensity bit from background bit 3.
TEST_F(TextScreenTest, ColourGivesBothAttributesAndTheBorder) {
    struct Case {
        Arguments args;
        int attribute;
        int border;
    };
    const Case cases[] = {
        {{7}, 7, 0},
        {{15}, 15, 0},
        {{1, 2}, 1 + 32, 0},
        {{17, 0}, 1 + 128, 0},
        {{7, 9, 3}, 7 + 16, 19},
        {{std::nullopt, std::nullopt, 5}, 7 + 16, 21}, // omitted: kept from the case before
    };
    for (const Case& c : cases) {
        screen.set_color(c.args);
        EXPECT_EQ(screen.state().print_attribute, c.attribute);
        EXPECT_EQ(screen.state().clear_attribute, c.attribute);
        EXPECT_EQ(platform.video.border(), c.border);
    }
}

// Every argument error leaves the state as it was: all checks come before the first store.
TEST_F(TextScreenTest, ArgumentErrorsChangeNothing) {
    struct Case {
        const char* name;
        bool cursor; // set_cursor, else set_color
        Arguments args;
        int code;
    };
    const std::optional<int> none;
    const Case cases[] = {
        {"six cursor arguments", true, {1, 1, 1, 1, 1, 1}, 2},
        {"four colour arguments", false, {7, 0, 0, 0}, 2},
        {"omitted last argument", true, {1, none}, 2},
        {"argument above 255", true, {256}, 5},
        {"negative argument", false, {-1}, 5},
        {"row 0", true, {0, 1}, 5},
        {"row 26", true, {26}, 5},
        {"column 0", true, {1, 0}, 5},
        {"column 81", true, {none, 81}, 5},
        {"start line 32", true, {5, 5, 1, 32}, 5},
        {"stop line 32", true, {5, 5, 1, 6, 32}, 5},
        {"bad row with good visible", true, {30, 1, 1}, 5},
        {"foreground 32", false, {32}, 5},
        {"background 16", false, {7, 16}, 5},
        {"border 16", false, {7, 0, 16}, 5},
    };
    // A position away from the home corner, so that a failed call which moved the cursor or reset
    // it to the start would be noticed.
    screen.set_cursor({3, 4});
    for (const Case& c : cases) {
        // This must be a copy: it is compared with the state after the failed call.
        const console::ScreenState before = screen.state();
        const auto code = error_of([&] { c.cursor ? screen.set_cursor(c.args) : screen.set_color(c.args); });
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_TRUE(screen.state() == before) << c.name;
        EXPECT_EQ(hardware_cursor(), std::make_pair(3, 4)) << c.name;
        // Matters most for the case with row 30 and visible 1: the visible argument is valid by
        // itself, but must not take effect when the row is refused.
        EXPECT_TRUE(platform.video.cursor_hidden()) << c.name;
    }
}

TEST_F(TextScreenTest, CursorKeepsOmittedArgumentsAndShowsOnlyWhenAsked) {
    screen.set_cursor({10, 20});
    screen.set_cursor({std::nullopt, 30});
    EXPECT_EQ(cursor(), std::make_pair(10, 30));
    EXPECT_TRUE(platform.video.cursor_hidden());

    screen.set_cursor({std::nullopt, std::nullopt, 1});
    EXPECT_FALSE(platform.video.cursor_hidden());
    EXPECT_EQ(platform.video.cursor_start(), 6);
    EXPECT_EQ(platform.video.cursor_stop(), 7);

    // A start line given last becomes the stop line too.
    screen.set_cursor({std::nullopt, std::nullopt, std::nullopt, 3});
    EXPECT_EQ(platform.video.cursor_start(), 3);
    EXPECT_EQ(platform.video.cursor_stop(), 3);
    screen.set_cursor({std::nullopt, std::nullopt, 0, 2, 9});
    EXPECT_TRUE(platform.video.cursor_hidden());
    // The start line is in the low five bits. The mask leaves out the higher bits, which may be in
    // use while the cursor is hidden.
    EXPECT_EQ(platform.video.cursor_start() & 0x1F, 2);
    EXPECT_EQ(platform.video.cursor_stop(), 9);
    EXPECT_EQ(cursor(), std::make_pair(10, 30));
}

// The cursor is taken off row 25 before the key line is turned on. After that, row 25 fails with
// code 5 and leaves the cursor where it was, while row 24 stays open.
TEST_F(TextScreenTest, Row25OnlyWhileTheKeyLineIsOff) {
    screen.set_cursor({25, 80});
    EXPECT_EQ(cursor(), std::make_pair(25, 80));
    screen.set_cursor({1, 1});
    screen.set_key_line(console::KeyLine::On);
    EXPECT_EQ(error_of([&] { screen.set_cursor({25, 1}); }), 5);
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    screen.set_cursor({24, 1});
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(TextScreenTest, EditorRowsMoveUpWithTheScrollFromRow2) {
    struct Case {
        int field_row;
        int saved_row;
        int field_after;
        int saved_after;
    };
    // Each case causes one scroll. Rows 24 and 24 become 23 and 23, and rows 2 and 3 become 1 and
    // 2. In the third case the field starts on row 1 and neither value moves, not even the saved
    // row 5, so the saved row does not follow the scroll by itself.
    for (const Case& c : {Case{24, 24, 23, 23}, Case{2, 3, 1, 2}, Case{1, 5, 1, 5}}) {
        screen.editor_rows().field_start_row = static_cast<std::uint8_t>(c.field_row);
        screen.editor_rows().saved_row = static_cast<std::uint8_t>(c.saved_row);
        screen.set_cursor({24, 1});
        screen.new_line();
        EXPECT_EQ(screen.editor_rows().field_start_row, c.field_after) << c.field_row;
        EXPECT_EQ(screen.editor_rows().saved_row, c.saved_after) << c.field_row;
    }
    // Without a scroll nothing moves.
    screen.editor_rows().field_start_row = 10;
    // A line end on row 5 only moves the cursor to row 6, so nothing scrolls and the editor's row
    // 10 stays.
    screen.set_cursor({5, 1});
    screen.new_line();
    EXPECT_EQ(screen.editor_rows().field_start_row, 10);
}

TEST_F(TextScreenTest, ScreenOutputTellsTheListener) {
    int told = 0;
    screen.set_screen_output_listener([&] { ++told; });
    screen.select_screen_output();
    EXPECT_EQ(told, 1);
}

// The print-zone ending: blanks to the next column 1 + 14k, or a new line when the blanks and 14 more
// columns do not fit.
TEST_F(TextScreenTest, PrintZoneEnding) {
    struct Case {
        int column;
        std::pair<int, int> after;
    };
    // After X at column 43 the cursor is at 44. The next zone starts at 57 and ends at 70, so it
    // fits. From 60 the next zone would be 71 to 84, past column 80, so a new line follows. After
    // X at column 14 the cursor is already on zone start 15, and a whole zone of blanks takes it
    // to 29.
    for (const Case& c : {Case{1, {3, 15}}, Case{43, {3, 57}}, Case{60, {4, 1}}, Case{14, {3, 29}}}) {
        screen.set_cursor({3, c.column});
        screen.print_to_zone(constant("X"));
        EXPECT_EQ(cursor(), c.after) << c.column;
    }
}

// Output goes to the active page while another is shown; clearing and scrolling act on the active one.
TEST_F(TextScreenTest, ActivePageTakesOutputWhileAnotherIsShown) {
    screen.print_text(constant("SHOWN"));
    // The third argument picks the page that takes output, the fourth the page shown. Page 1 has
    // its own cursor, so HIDDEN starts at its first cell and not after SHOWN.
    screen.set_screen_mode({0, 0, 1, 0});
    screen.print_text(constant("HIDDEN"));
    EXPECT_EQ(platform.video.cell(1, 0, 0).code, 'H');
    screen.clear_screen();
    EXPECT_EQ(platform.video.cell(1, 0, 0).code, ' ');
    screen.set_cursor({2, 1});
    screen.print_text(constant("AFTER"));
    screen.set_cursor({24, 1});
    screen.new_line();
    EXPECT_EQ(platform.video.cell(1, 0, 0).code, 'A'); // row 2 moved up to row 1 on page 1
    // row() reads the shown page, which none of the printing, clearing and scrolling on page 1 may
    // have touched.
    EXPECT_EQ(row(1).substr(0, 5), "SHOWN");
    EXPECT_EQ(platform.video.visual_page(), 0);
}

TEST_F(TextScreenTest, BreakMessageStartsOnANewRow) {
    screen.print_text(constant("-->AB"));
    screen.show_break_message();
    EXPECT_EQ(rows(), (std::vector<std::string>{"-->AB", "*Break*"}));
    // The message is seven characters long and the cursor stands right behind it at column 8, so
    // no line end follows the message.
    EXPECT_EQ(cursor(), std::make_pair(2, 8));
}

// A row drawn at once must end as its three prints do: every cell of every page, the hardware
// cursor of each page, the border and the screen's state, call after call and with other prints
// in between, and a display that follows the cursor sees it leave the same rows holding the same
// codes. The cases: marks at the first, a middle and the last code, rows 1 and 23, a screen of
// 40 columns, a background colour, a blinking mark, output to a page that is not shown, the key
// line shown, another print on the row between the calls, and marks that jump at random; where
// the row cannot be drawn at once the check refuses it.
struct MarkedRowCase {
    const char* name;
    int row;
    const char* codes;
    std::vector<Arguments> before; // colour calls made first, as the job could
    int width = 80;
    int active_page = 0;
    bool key_line = false;
    bool scribble = false; // another print on the row between the calls
    // The foreground for the marked code alone. The other codes are drawn in 7.
    int marked = 15;
    bool drawn_at_once = true;
    unsigned seed = 0; // when set, each call's mark is drawn at random, so it jumps either way
};

void PrintTo(const MarkedRowCase& c, std::ostream* out) {
    *out << c.name;
}

// Does not use the screen fixture, because it needs two complete platforms side by side to
// compare.
class MarkedRowTwins : public ::testing::TestWithParam<MarkedRowCase> {};

// What a display that follows the cursor sees of the changes it is told: whenever the shown page's
// cursor has left its row since the last change told, that row's codes as they stood then.
struct CursorFollower : platform::ChangeObserver {
    explicit CursorFollower(const platform::VideoMemory& watched) : video(watched) {}
    void video_changed() override {
        // The row is read when the change is told, so the codes stored below are those the old row
        // holds after the cursor has moved away. The first change only records a row, since row
        // starts at -1.
        const int now = video.cursor_row(video.visual_page());
        if (row >= 0 && now != row) {
            std::string codes;
            for (int column = 0; column < video.width(); ++column)
                codes += static_cast<char>(video.shown(row, column).code);
            // The row number goes in front of the codes, so two lists match only when the same
            // rows were left, in the same order, with the same contents.
            left.push_back(std::to_string(row) + ":" + codes);
        }
        row = now;
    }
    const platform::VideoMemory& video;
    int row = -1;
    std::vector<std::string> left;
};

TEST_P(MarkedRowTwins, ARowDrawnAtOnceEndsAsItsThreePrints) {
    const MarkedRowCase c = GetParam();
    // The order of the members matters. They are built from top to bottom, and each later one
    // takes references to earlier ones: the area to the data, the screen to the platform, area and
    // tones, the follower to the video memory.
    struct Side {
        platform::FakePlatform platform;
        values::DataArea data;
        values::StringArea area{data};
        console::Tones tones{platform.timer};
        console::TextScreen screen{platform.services, area, tones};
        CursorFollower follower{platform.video};
        void prepare(const MarkedRowCase& c) {
            // The follower is attached before start_up, so it sees every change from the first
            // clearing on. Both sides run the same preparation and so begin with equal lists.
            platform.video.set_change_observer(&follower);
            screen.start_up();
            if (c.width != 80) screen.set_width(c.width);
            if (c.active_page != 0) screen.set_screen_mode({0, 0, c.active_page, 0});
            if (c.key_line) screen.set_key_line(console::KeyLine::On);
            for (const Arguments& colour : c.before)
                screen.set_color(colour);
        }
    };
    Side at_once;
    Side printed;
    at_once.prepare(c);
    printed.prepare(c);
    const std::string text = c.codes;
    const std::span<const std::uint8_t> codes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // The check must refuse what one drawing could not match: 41 codes on a 40-column row, a bell
    // code in the text, or row 24, where the line end scrolls. The 39 codes of nearly_forty are
    // accepted.
    ASSERT_EQ(at_once.screen.marks_row_directly(c.row, codes, 7, c.marked), c.drawn_at_once);
    // A refused row has nothing to compare, and show_marked_row is called only for rows the check
    // has accepted.
    if (!c.drawn_at_once) return;
    std::mt19937 random(c.seed);
    // Without a seed the mark goes through the row three times, so it also steps from the last
    // code back to the first twice. For the 16 codes of the marquee that is 48 calls.
    const int calls = c.seed != 0 ? 200 : 3 * static_cast<int>(codes.size());
    for (int call = 0; call < calls; ++call) {
        // Marks count from 1. With 16 codes, call 0 marks the first, call 15 the last, and call 16
        // the first again.
        const std::size_t mark = 1 + (c.seed != 0 ? random() : static_cast<std::size_t>(call)) % codes.size();
        // Calls 3, 7 and 11 first put a # at columns 4, 3 and 2 on both sides. A drawing that
        // repainted only the old and the new mark could leave such a # standing, where the three
        // prints overwrite it.
        if (c.scribble && call % 4 == 3) {
            const std::uint8_t other[] = {'#'};
            for (Side* side : {&at_once, &printed}) {
                side->screen.set_cursor(c.row, 1 + call % 5);
                side->screen.print_text(std::span<const std::uint8_t>(other));
            }
        }
        at_once.screen.show_marked_row(c.row, codes, mark, 7, c.marked);
        console::TextScreen& screen = printed.screen;
        screen.set_cursor(c.row, 1);
        screen.set_color(7);
        // The first piece is empty when the mark is 1, and the last piece is empty when the mark
        // is on the last code. Both are valid spans, and the final print_line still ends the line.
        screen.print_text(codes.first(mark - 1));
        screen.set_color(c.marked);
        screen.print_text(codes.subspan(mark - 1, 1));
        // Only the foreground is given, so the background and border set before the loop stay in
        // force through all three colour calls.
        screen.set_color(7);
        screen.print_line(codes.subspan(mark));
        ASSERT_TRUE(at_once.screen.state() == printed.screen.state()) << "call " << call;
        const platform::VideoMemory& a = at_once.platform.video;
        const platform::VideoMemory& b = printed.platform.video;
        ASSERT_EQ(a.border(), b.border()) << "call " << call;
        // The number of changes told may differ between one drawing and three prints. What must
        // agree is the list of rows the cursor left and their codes.
        ASSERT_EQ(at_once.follower.left, printed.follower.left) << "call " << call;
        for (int page = 0; page < platform::kPages; ++page) {
            ASSERT_EQ(a.cursor_row(page), b.cursor_row(page)) << "call " << call << " page " << page;
            ASSERT_EQ(a.cursor_column(page), b.cursor_column(page)) << "call " << call << " page " << page;
            // The loops cover the full width of the memory even when the screen shows 40 columns,
            // and pages that are not shown, so a store outside the row is caught.
            for (int r = 0; r < platform::kRows; ++r)
                for (int col = 0; col < platform::kMaxColumns; ++col)
                    ASSERT_EQ(a.cell(page, r, col), b.cell(page, r, col))
                        << "call " << call << " page " << page << " at " << r << "," << col;
        }
    }
}

// Background 12 is 8 + 4, so bright_background gives 64 in the attribute and adds 16 to the
// border. The plain background case leaves the border at 2. The blinking mark is 31, which is 15
// with blink.
INSTANTIATE_TEST_SUITE_P(
    TextScreen, MarkedRowTwins,
    ::testing::Values(
        MarkedRowCase{"marquee", 1, "-TALVEN WORKING-", {}}, MarkedRowCase{"one_code", 1, "X", {}},
        MarkedRowCase{"lower_row", 23, "-TALVEN WORKING-", {}},
        MarkedRowCase{"forty_columns",
                      1,
                      "0123456789012345678901234567890123456789"
                      "x",
                      {},
                      40,
                      0,
                      false,
                      false,
                      15,
                      false},
        MarkedRowCase{"nearly_forty", 1, "012345678901234567890123456789012345678", {}, 40},
        MarkedRowCase{"background", 1, "-TALVEN WORKING-", {Arguments{7, 4, 2}}},
        MarkedRowCase{"bright_background", 1, "-TALVEN WORKING-", {Arguments{7, 12, 0}}},
        MarkedRowCase{"blinking_mark", 1, "-TALVEN WORKING-", {}, 80, 0, false, false, 31},
        MarkedRowCase{"hidden_page", 1, "-TALVEN WORKING-", {}, 80, 2},
        MarkedRowCase{"key_line", 1, "-TALVEN WORKING-", {}, 80, 0, true},
        MarkedRowCase{"written_between", 1, "-TALVEN WORKING-", {}, 80, 0, false, true},
        MarkedRowCase{"control_code", 1, "-TALVEN\x07WORKING-", {}, 80, 0, false, false, 15, false},
        MarkedRowCase{"scrolling_row", 24, "-TALVEN WORKING-", {}, 80, 0, false, false, 15, false},
        MarkedRowCase{"marks_at_random", 1, "-TALVEN WORKING-", {}, 80, 0, false, false, 15, true, 5},
        MarkedRowCase{"long_row_marks_at_random",
                      3,
                      "0123456789012345678901234567890123456789012345678901234567890123456789",
                      {},
                      80,
                      0,
                      false,
                      false,
                      15,
                      true,
                      11},
        MarkedRowCase{
            "marks_at_random_written_between", 1, "-TALVEN WORKING-", {}, 80, 0, false, true, 15, true, 17}),
    [](const ::testing::TestParamInfo<MarkedRowCase>& param_info) {
        // The framework accepts only letters, digits and underscores in these names, which is why
        // the cases are named with underscores.
        return std::string(param_info.param.name);
    });

} // namespace
