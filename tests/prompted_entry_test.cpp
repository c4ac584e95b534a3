// Prompted entry: the line editor's keys on golden screens, the 255-character limit, Tab, Esc over
// wrapped rows, parse_text_item, "?Redo from start", the Overflow retry and the break key.
#include "console/prompted_entry.h"
#include "control/failure.h"
#include "tests/support/console_fixture.h"
#include "values/text.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::KeyStroke;

// The cast keeps codes above 127 in range: '\xff' becomes 255 even where char is signed. The scan
// code is left 0, so the editor has to go by the character code alone.
KeyStroke c(char code) {
    return {static_cast<std::uint8_t>(code), 0};
}
// A character code of 0 marks a key that has no character and is known by its scan code.
KeyStroke x(std::uint8_t scan) {
    return {0, scan};
}

// Keys as a user types them: every key read lets 100 timer steps pass, so each refusal's two tones
// have played out before the next key, and the cursor's shape at each read is recorded.
class TypingKeyboard : public platform::FakeKeyboard {
  public:
    TypingKeyboard(platform::FakeTimer& timer, platform::VideoMemory& video) : timer_(timer), video_(video) {}
    KeyStroke read_key() override {
        timer_.advance(100);
        // Recorded before the key is taken, so it is the shape on show while the editor waits, not
        // the one the key brings about.
        shapes.push_back(video_.cursor_hidden() ? -1 : video_.cursor_start());
        // Raised before the key is handed over, so the editor still receives this key and meets
        // the break at its next check.
        if (break_on_read) platform::raise_break();
        return FakeKeyboard::read_key();
    }
    void keys(const std::vector<KeyStroke>& strokes) {
        for (const KeyStroke& k : strokes)
            press(k);
    }
    std::vector<int> shapes;    // first scan line at each key read, -1 when hidden
    bool break_on_read = false; // the break key pressed just after each key

  private:
    platform::FakeTimer& timer_;
    platform::VideoMemory& video_;
};

class PromptedEntryTest : public console_test::ScreenFixture {
  protected:
    // Goes by the length and not by a zero byte, so the test sees exactly the bytes the editor
    // counts as the line.
    std::string line() const {
        return std::string(buffer.bytes.begin(), buffer.bytes.begin() + entry.length());
    }
    std::string text_of(values::TextDescriptor t) const {
        const auto bytes = area.bytes(t);
        return std::string(bytes.begin(), bytes.end());
    }
    // The item enter_text delivers, as bytes; its temporary is released.
    std::string enter(std::string_view prompt, console::EntryOptions options = {}) {
        // The bytes are copied before the release, since the descriptor's text lies in the string
        // area and may not be read once the temporary is gone.
        const values::TextDescriptor item = entry.enter_text(constant(prompt), options);
        std::string result = text_of(item);
        area.release_temporary(item);
        return result;
    }

    // The order matters: entry is built from the keyboard and the buffer, so both must be declared
    // before it.
    TypingKeyboard keyboard{platform.timer, platform.video};
    console::ItemBuffer buffer;
    console::PromptedEntry entry{screen, keyboard, area, buffer};
};

// Every key of both tables. Each case types ABCDEF from row 1, column 1, then its keys, then Enter.
struct KeyCase {
    const char* name;
    // The keys pressed between ABCDEF and Enter.
    std::vector<KeyStroke> keys;
    std::string line;
    int column;        // the cursor when Enter was pressed
    std::string shown; // row 1, trailing blanks removed
    // Each refusal sounds two tones, so this number is checked against both the 1000 Hz and the
    // 500 Hz starts.
    int refusals;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}
class PromptedEntryKeys : public PromptedEntryTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PromptedEntryKeys, ActAsTheTableSays) {
    const KeyCase& k = GetParam();
    // The whole input is queued first, and edit_line then reads it until Enter. The case's keys
    // begin with the cursor in column 7, just behind the F.
    keyboard.type("ABCDEF");
    keyboard.keys(k.keys);
    keyboard.type("\r");
    entry.edit_line();
    // Brings the tone queue up to date before its starts are counted, so a refusal just before
    // Enter is not missed.
    tones.update();
    EXPECT_EQ(line(), k.line);
    EXPECT_EQ(cursor(), std::make_pair(1, k.column));
    EXPECT_EQ(rows().empty() ? "" : rows()[0], k.shown);
    EXPECT_EQ(starts(1000), k.refusals);
    EXPECT_EQ(starts(500), k.refusals);
    // Some cases press Ins and never turn it off, so this shows that Enter does.
    EXPECT_FALSE(entry.insert_mode());
    // The line is closed by a zero byte, where the parser finds its end. After a deletion the old
    // characters behind the line would otherwise be read as part of it.
    EXPECT_EQ(buffer.bytes[entry.length()], 0);
}

// A refused key changes neither the line nor the cursor, which stays in column 7 behind the six
// characters, and it rings once.
KeyCase refused(const char* name, KeyStroke key) {
    return {name, {key}, "ABCDEF", 7, "ABCDEF", 1};
}

// For example, left_arrow moves from column 7 onto the F, and X overwrites it: ABCDEX. In
// tab_in_insert_mode five steps left lead to column 2, where Tab inserts 8 - 2 = 6 blanks and ends
// in column 8; at the end of the line, in column 7, it adds a single blank. Codes without a plain
// character appear as a dot in the expected row.
INSTANTIATE_TEST_SUITE_P(
    Table, PromptedEntryKeys,
    ::testing::Values(
        KeyCase{"left_arrow", {x(75), c('X')}, "ABCDEX", 7, "ABCDEX", 0},
        KeyCase{"ctrl_close_bracket", {c(29), c('X')}, "ABCDEX", 7, "ABCDEX", 0},
        KeyCase{"right_arrow", {x(75), x(75), x(77), c('X')}, "ABCDEX", 7, "ABCDEX", 0},
        KeyCase{"ctrl_backslash", {c(29), c(29), c(28), c('X')}, "ABCDEX", 7, "ABCDEX", 0},
        KeyCase{"right_at_the_end_stays", {x(77), c('X')}, "ABCDEFX", 8, "ABCDEFX", 0},
        KeyCase{"end", {x(75), x(75), x(75), x(79), c('X')}, "ABCDEFX", 8, "ABCDEFX", 0},
        KeyCase{"ctrl_n", {c(29), c(29), c(14), c('X')}, "ABCDEFX", 8, "ABCDEFX", 0},
        KeyCase{"ctrl_end", {x(75), x(75), x(117), c('X')}, "ABCDX", 6, "ABCDX", 0},
        KeyCase{"ctrl_e", {c(29), c(29), c(5), c('X')}, "ABCDX", 6, "ABCDX", 0},
        KeyCase{"ins", {x(75), x(75), x(82), c('X')}, "ABCDXEF", 6, "ABCDXEF", 0},
        KeyCase{"ctrl_r", {c(29), c(29), c(18), c('X')}, "ABCDXEF", 6, "ABCDXEF", 0},
        KeyCase{"ins_twice_overwrites", {c(29), c(18), c(18), c('X')}, "ABCDEX", 7, "ABCDEX", 0},
        KeyCase{"left_ends_insert_mode", {x(82), x(75), c('X')}, "ABCDEX", 7, "ABCDEX", 0},
        KeyCase{"backspace", {c(8)}, "ABCDE", 6, "ABCDE", 0},
        KeyCase{"backspace_inside", {c(29), c(29), c(8)}, "ABCEF", 4, "ABCEF", 0},
        KeyCase{"backspace_keeps_insert_mode", {c(29), c(18), c(8), c('X')}, "ABCDXF", 6, "ABCDXF", 0},
        KeyCase{"del", {x(75), x(75), x(83)}, "ABCDF", 5, "ABCDF", 0},
        KeyCase{"ctrl_backspace", {c(29), c(29), c(127)}, "ABCDF", 5, "ABCDF", 0},
        KeyCase{"del_at_the_end_does_nothing", {x(83)}, "ABCDEF", 7, "ABCDEF", 0},
        KeyCase{"tab", {c(9), c('X')}, "ABCDEF X", 9, "ABCDEF X", 0},
        KeyCase{"tab_in_insert_mode",
                {c(29), c(29), c(29), c(29), c(29), c(18), c(9)},
                "A      BCDEF",
                8,
                "A      BCDEF",
                0},
        KeyCase{"esc", {c(27), c('X')}, "X", 2, "X", 0},
        KeyCase{"ctrl_pgdn_enters_code_1", {x(118)}, std::string("ABCDEF\x01"), 8, "ABCDEF.", 0},
        KeyCase{"control_code_entered", {c(26)}, std::string("ABCDEF\x1a"), 8, "ABCDEF.", 0},
        KeyCase{"code_255_entered", {c('\xff')}, std::string("ABCDEF\xff"), 8, "ABCDEF.", 0},
        refused("ctrl_b", c(2)), refused("ctrl_left", x(115)), refused("ctrl_f", c(6)),
        refused("ctrl_right", x(116)), refused("ctrl_j", c(10)), refused("ctrl_enter", x(28)),
        refused("ctrl_k", c(11)), refused("home", x(71)), refused("ctrl_l", c(12)),
        refused("ctrl_home", x(119)), refused("ctrl_6", c(30)), refused("up", x(72)),
        refused("ctrl_hyphen", c(31)), refused("down", x(80)), refused("f1", x(59)), refused("f2", x(60)),
        refused("f3", x(61)), refused("f4", x(62)), refused("f5", x(63)), refused("f6", x(64)),
        refused("f7", x(65)), refused("f8", x(66)), refused("f9", x(67)), refused("f10", x(68)),
        refused("unknown_escape_sequence", x(0)), refused("unknown_scan", x(200)),
        refused("shift_tab", x(15))),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PromptedEntryTest, CtrlGIsStoredAndRingsWithTheCursorInPlace) {
    // The bell code takes a place in the line but no cell on the screen, so three bytes are shown
    // as two characters and B lands right behind A.
    keyboard.type("A\aB\r");
    entry.edit_line();
    EXPECT_EQ(line(), "A\aB");
    EXPECT_EQ(starts(800), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"AB"}));
    EXPECT_EQ(cursor(), std::make_pair(1, 3));
}

TEST_F(PromptedEntryTest, CursorShowsOnlyWhileWaitingWithTheInsertShape) {
    keyboard.type("A");
    keyboard.press(x(82));
    keyboard.type("B\r");
    entry.edit_line();
    EXPECT_EQ(keyboard.shapes, (std::vector<int>{6, 6, 4, 4}));
    EXPECT_TRUE(platform.video.cursor_hidden());
    EXPECT_FALSE(entry.insert_mode()); // Enter ends insert mode
}

TEST_F(PromptedEntryTest, InsertingRedrawsTheRestOfTheLineAcrossRows) {
    // ABCDE fills columns 76 to 80 and FG goes to row 2. Five steps left cross the row boundary
    // and stop on the C in column 78.
    screen.set_cursor({1, 76});
    keyboard.type("ABCDEFG");
    keyboard.keys({x(75), x(75), x(75), x(75), x(75), x(82)});
    keyboard.type("XY\r");
    entry.edit_line();
    EXPECT_EQ(line(), "ABXYCDEFG");
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(75, ' ') + "ABXYC", "DEFG"}));
    // X and Y take columns 78 and 79 and push C to column 80. The redraw runs on into row 2, and
    // the cursor must come back from there to the C.
    EXPECT_EQ(cursor(), std::make_pair(1, 80));
}

TEST_F(PromptedEntryTest, DeletingPullsTheNextRowBack) {
    screen.set_cursor({1, 76});
    keyboard.type("ABCDEFG");
    // The cursor stands on the C in column 78. The two deletions take C and D, after which the
    // line ends in column 80 and both old cells of row 2 have to be blanked.
    keyboard.keys({x(75), x(75), x(75), x(75), x(75), x(83), x(83)});
    keyboard.type("\r");
    entry.edit_line();
    EXPECT_EQ(line(), "ABEFG");
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(75, ' ') + "ABEFG"}));
    EXPECT_EQ(cursor(), std::make_pair(1, 78));
}

TEST_F(PromptedEntryTest, EndPositionFollowsDeletionsOverARowBoundary) {
    screen.set_cursor({1, 76});
    keyboard.type("ABCDEF"); // F lands on row 2, column 1; the end is row 2, column 2
    // Five steps left reach the B in column 77, and two deletions leave ADEF in columns 76 to 79.
    // End must then go to column 80 of row 1; an end position kept from before the deletions would
    // put Z on row 2.
    keyboard.keys({x(75), x(75), x(75), x(75), x(75), x(83), x(83), x(79)});
    keyboard.type("Z\r");
    entry.edit_line();
    EXPECT_EQ(line(), "ADEFZ");
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(75, ' ') + "ADEFZ"}));
}

struct WrapCase {
    const char* name;
    std::vector<KeyStroke> keys;
    std::string line;
    // Row and column when Enter was pressed, counted from 1.
    std::pair<int, int> cursor;
};
void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}
class PromptedEntryWrap : public PromptedEntryTest, public ::testing::WithParamInterface<WrapCase> {};

// The line starts at row 1, column 78 and runs on to row 2: 012 on row 1, 3456789 on row 2.
TEST_P(PromptedEntryWrap, ContinuationRows) {
    const WrapCase& w = GetParam();
    // Once the ten digits are typed, the cursor is on row 2, column 8, which is where the step
    // counts in the table start from.
    screen.set_cursor({1, 78});
    keyboard.type("0123456789");
    keyboard.keys(w.keys);
    keyboard.type("\r");
    entry.edit_line();
    EXPECT_EQ(line(), w.line);
    EXPECT_EQ(cursor(), w.cursor);
    EXPECT_EQ(starts(1000), 0);
}

// Puts n presses of the left arrow before the keys in then.
std::vector<KeyStroke> lefts(int n, std::vector<KeyStroke> then) {
    std::vector<KeyStroke> keys(n, x(75));
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// Seven steps left reach column 1 of row 2, on the 3, and the eighth goes to row 1, column 80, on
// the 2. Writing X there wraps forward again to row 2, column 1. Ten steps reach the start of the
// line, so the last two of twelve have no effect, and they are not refused with a tone either.
INSTANTIATE_TEST_SUITE_P(
    Rows, PromptedEntryWrap,
    ::testing::Values(
        WrapCase{"left_from_column_1", lefts(8, {}), "0123456789", {1, 80}},
        WrapCase{"left_then_overwrite", lefts(8, {c('X')}), "01X3456789", {2, 1}},
        WrapCase{"backspace_from_column_1", lefts(7, {c(8)}), "013456789", {1, 80}},
        WrapCase{"left_at_the_start_does_nothing", lefts(12, {}), "0123456789", {1, 78}},
        WrapCase{"backspace_at_the_start_does_nothing", lefts(10, {c(8), c(8)}), "0123456789", {1, 78}},
        WrapCase{"end_returns_to_row_2", lefts(9, {x(79)}), "0123456789", {2, 8}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PromptedEntryTest, EscBlanksEveryWrappedRowAndReturnsToTheFieldStart) {
    screen.set_cursor({2, 41});
    // From column 41 the text takes 40 cells of row 2, all 80 of row 3 and 30 of row 4, so Esc has
    // three rows to blank. The blanks in front of Z show that it returns to column 41 and not to
    // the row's start.
    keyboard.type(std::string(150, 'w'));
    keyboard.type("\x1bZ\r");
    entry.edit_line();
    EXPECT_EQ(line(), "Z");
    EXPECT_EQ(rows(), (std::vector<std::string>{"", std::string(40, ' ') + "Z"}));
}

// A field that scrolled up with its text is found again where the text went.
TEST_F(PromptedEntryTest, FieldStartMovesWithTheScroll) {
    screen.set_cursor({24, 1});
    // 80 characters fill row 24, the last row that scrolls, and the other 20 push the screen up by
    // one. The recorded start of the field has to go from row 24 to 23 with it, or Esc would blank
    // the wrong row.
    keyboard.type(std::string(100, 'w'));
    keyboard.type("\x1bQ\r");
    entry.edit_line();
    EXPECT_EQ(line(), "Q");
    EXPECT_EQ(screen.editor_rows().field_start_row, 23);
    EXPECT_EQ(cursor(), std::make_pair(23, 2));
    EXPECT_EQ(row(23), "Q" + std::string(79, ' '));
    EXPECT_EQ(row(24), std::string(80, ' '));
}

// An insertion whose redraw scrolls the screen comes back to the row its text moved to.
TEST_F(PromptedEntryTest, InsertWhoseRedrawScrollsReturnsToTheMovedRow) {
    std::string typed;
    // Different letters, so that a row drawn one place off or in the wrong order would show.
    for (int i = 0; i < 159; ++i)
        typed.push_back(static_cast<char>('a' + i % 26));
    screen.set_cursor({23, 1});
    keyboard.type(typed); // ends at row 24, column 80
    // 100 steps back from the end leave 59 characters before the cursor, at row 23, column 60.
    keyboard.keys(lefts(100, {x(82), c('I')}));
    keyboard.type("\r");
    entry.edit_line();
    const std::string expected = typed.substr(0, 59) + "I" + typed.substr(59);
    EXPECT_EQ(line(), expected);
    // The inserted character makes 160, which fills the last cell of row 24 and scrolls the screen
    // by one row. The text now starts on row 22, and the cursor, one place on from column 60,
    // belongs at row 22, column 61.
    EXPECT_EQ(screen.editor_rows().field_start_row, 22);
    EXPECT_EQ(row(22), expected.substr(0, 80));
    EXPECT_EQ(row(23), expected.substr(80));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(cursor(), std::make_pair(22, 61));
}

// Tab's blanks: 8 - (column AND 7), here 7 from column 1; refused whole when the line would reach 255.
TEST_F(PromptedEntryTest, TabLimits) {
    struct Case {
        int typed;
        bool refused;
    };
    // With 247 characters the seven blanks give 254, which is below 255 and accepted; with 248
    // they would give 255, and the key is refused without adding part of them.
    for (const Case& t : {Case{247, false}, Case{248, true}, Case{250, true}}) {
        screen.clear_screen();
        // Lets the tones of the case before play out. The starts add up over the whole test, so
        // each case compares with the number taken here.
        platform.timer.advance(1000);
        tones.update();
        const int tones_before = starts(1000);
        // 320 cells are four full rows. For 247 characters the start is column 1 + 73 = 74, so 73
        // + 247 = 320 cells are passed and the next is row 5, column 1.
        screen.set_cursor({1, 1 + (320 - t.typed) % 80}); // the typed characters end at row 5, column 1
        keyboard.type(std::string(static_cast<std::size_t>(t.typed), 't'));
        keyboard.type("\t\r");
        entry.edit_line();
        EXPECT_EQ(entry.length(), t.refused ? t.typed : t.typed + 7) << t.typed;
        EXPECT_EQ(starts(1000) - tones_before, t.refused ? 1 : 0) << t.typed;
        EXPECT_EQ(cursor(), std::make_pair(5, t.refused ? 1 : 8)) << t.typed;
    }
}

TEST_F(PromptedEntryTest, TabTo254LeavesRoomForOneMore) {
    screen.set_cursor({1, 74}); // 247 characters end at row 5, column 1
    keyboard.type(std::string(247, 't'));
    keyboard.type("\tXY\r");
    entry.edit_line();
    // The seven blanks bring the line to 254, so X still fits as character 255 and the Y is
    // refused: a typed character may fill the last place although Tab may not.
    EXPECT_EQ(line(), std::string(247, 't') + std::string(7, ' ') + "X");
    EXPECT_EQ(starts(1000), 1); // Y, the 256th character
    EXPECT_EQ(cursor(), std::make_pair(5, 9));
}

TEST_F(PromptedEntryTest, A255CharacterLineTakesNoMore) {
    keyboard.type(std::string(255, 'a'));
    keyboard.type("X");
    // Insert mode and a cursor inside the line make no difference to a full line: Y and Tab are
    // refused like the X at the end, three refusals in all.
    keyboard.keys(lefts(5, {x(82), c('Y'), c(9)}));
    keyboard.type("\r");
    entry.edit_line();
    EXPECT_EQ(line(), std::string(255, 'a'));
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(80, 'a'), std::string(80, 'a'),
                                                std::string(80, 'a'), std::string(15, 'a')}));
    // 255 characters are three rows of 80 and 15 more, so the line ends at row 4, column 16; five
    // steps left give column 11.
    EXPECT_EQ(cursor(), std::make_pair(4, 11));
    EXPECT_EQ(starts(1000), 3);
    // Each refusal: 1000 Hz, then 500 Hz once the first has played its 32 steps, then silence.
    const auto& events = platform.timer.events();
    // Stops the test here if there are too few events, since the lines below index into the list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].frequency, 1000);
    EXPECT_EQ(events[1].frequency, 500);
    EXPECT_EQ(events[2].frequency, 0);
}

struct ParseCase {
    const char* name;
    std::string typed;
    // True when the line is turned down and asked for again; item is then not looked at, because
    // the second answer, OK, is what comes back.
    bool redo;
    std::string item;
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}
class PromptedEntryParse : public PromptedEntryTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(PromptedEntryParse, DeliversTheItemOrAsksAgain) {
    const ParseCase& p = GetParam();
    keyboard.type(p.typed + "\r");
    // The second answer is queued just where it will be read. Without it the keys would run out at
    // the repeated prompt, and that ends the entry as a break.
    if (p.redo) keyboard.type("OK\r");
    EXPECT_EQ(enter("-->"), p.redo ? "OK" : p.item);
    std::string first = "-->" + p.typed;
    // rows() gives rows without trailing blanks, so blanks typed at the end are taken off the
    // expected row too.
    first.erase(first.find_last_not_of(' ') + 1);
    const std::vector<std::string> expected =
        p.redo ? std::vector<std::string>{first, "?Redo from start", "-->OK"}
               : std::vector<std::string>{first};
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(cursor(), std::make_pair(static_cast<int>(expected.size()) + 1, 1));
    // A line that is turned down must also give back the text already made from it, not just the
    // one that is delivered.
    EXPECT_EQ(area.temporaries_alive(), 0);
}

// One item is asked for, so a comma outside quotes means too many, even with nothing behind it.
// Inside an opening quote a comma is plain text, and a quote later in an item is kept as typed.
// Behind a closing quote blanks are allowed, but anything else is turned down.
INSTANTIATE_TEST_SUITE_P(Lines, PromptedEntryParse,
                         ::testing::Values(ParseCase{"blanks_around", "  DATA.TXT  ", false, "DATA.TXT"},
                                           ParseCase{"quoted", "\"MY FILE\"", false, "MY FILE"},
                                           ParseCase{"unclosed_quote", "\"A,B", false, "A,B"},
                                           ParseCase{"quote_inside", "A\"B", false, "A\"B"},
                                           ParseCase{"nothing", "", false, ""},
                                           ParseCase{"blanks_only", "   ", false, ""},
                                           ParseCase{"quoted_then_blanks", "\"Q\"   ", false, "Q"},
                                           ParseCase{"comma", "A,B", true, ""},
                                           ParseCase{"trailing_comma", "A,", true, ""},
                                           ParseCase{"after_closing_quote", "\"AB\" X", true, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PromptedEntryItems, ParseTextItemGivesThePositionBehindTheItem) {
    values::DataArea data;
    values::StringArea area(data);
    struct Case {
        std::string raw;
        std::size_t from;
        std::string item;
        std::size_t next;
    };
    // In the third case tab, line feed and two blanks are skipped, X Y is taken from places 4 to
    // 6, the blanks behind it are dropped, and next is 9, the comma. Behind a closing quote next
    // stays on the following byte, as with the R at 3; judging what stands there is left to the
    // caller. A line feed is skipped in front of an item but kept at its end.
    const Case cases[] = {
        {"A,B", 0, "A", 1},    {"A,B", 2, "B", 3},   {"\t\n  X Y  ,Z", 0, "X Y", 9},
        {"\"Q\"R", 0, "Q", 3}, {"\"Q", 0, "Q", 2},   {"X\n", 0, "X\n", 2},
        {"", 0, "", 0},        {" \"\" ", 0, "", 3}, {"lower Case", 0, "lower Case", 10},
    };
    for (const Case& c : cases) {
        // A new buffer for each case, so no bytes of a longer earlier text are left behind a
        // shorter one.
        console::ItemBuffer buffer;
        std::copy(c.raw.begin(), c.raw.end(), buffer.bytes.begin());
        const console::ParsedItem parsed = console::parse_text_item(area, buffer, c.from);
        const auto bytes = area.bytes(parsed.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.item) << c.raw;
        EXPECT_EQ(parsed.next, c.next) << c.raw;
        area.release_temporary(parsed.text);
    }
    // The last byte of the buffer is always the end, whatever it holds.
    console::ItemBuffer full;
    // No zero byte is left to stop at, so the fixed end is what keeps the parser inside the
    // buffer: places 0 to 254 are the item.
    full.bytes.fill('f');
    const console::ParsedItem parsed = console::parse_text_item(area, full, 0);
    EXPECT_EQ(area.length(parsed.text), 255);
    EXPECT_EQ(parsed.next, 255u);
}

TEST_F(PromptedEntryTest, RedoFromStartScreen) {
    keyboard.type("A,B\rX\r");
    EXPECT_EQ(enter("-->"), "X");
    EXPECT_EQ(rows(), (std::vector<std::string>{"-->A,B", "?Redo from start", "-->X"}));
    EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

// When the string area has no room for the typed item, the entry says "Overflow" and asks again.
TEST_F(PromptedEntryTest, OverflowRouteAsksAgain) {
    values::Offset variable = values::layout::kJobVariables;
    for (int size = 255; size >= 1; --size) {
        for (;;) {
            try {
                values::assign_text(area, values::TextDescriptor{variable}, temp(std::string(size, 'f')));
                variable = static_cast<values::Offset>(variable + 4);
            } catch (const control::Failure& failure) {
                ASSERT_EQ(failure.code, control::error::kOutOfStringSpace);
                area.release_all_temporaries();
                break;
            }
        }
    }
    keyboard.type("AB\r\r");
    EXPECT_EQ(enter("-->"), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"-->AB", "Overflow", "?Redo from start", "-->"}));
    EXPECT_EQ(area.temporaries_alive(), 0);
    EXPECT_TRUE(area.invariant_holds());
}

TEST_F(PromptedEntryTest, EnterInsideTheLineTakesItWholeAndEndsFromTheCursorRow) {
    keyboard.type(std::string(100, 'n'));
    // The prompt and the text take 103 cells, so the line ends on row 2 at column 24, and 30 steps
    // left put the cursor on row 1, column 74.
    keyboard.keys(lefts(30, {}));
    keyboard.type("\r");
    EXPECT_EQ(enter("-->"), std::string(100, 'n'));
    // The closing line end starts from the cursor's row and not from the end of the text, so the
    // cursor comes to rest on row 2, which still holds the last 23 characters.
    EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(PromptedEntryTest, QuestionMarkAndStayOnTheLine) {
    keyboard.type("JOE\r");
    // With both options set, "? " is added to the prompt and Enter writes no line end: the nine
    // characters stay and the cursor waits in column 10.
    EXPECT_EQ(enter("Name", {true, true}), "JOE");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name? JOE"}));
    EXPECT_EQ(cursor(), std::make_pair(1, 10));
}

TEST_F(PromptedEntryTest, PromptRunsOnWithoutTheFitRule) {
    // Three columns are left for a prompt of five characters. It is split at the edge and not
    // moved whole to the next row, and the typed text follows on directly.
    screen.set_cursor({1, 78});
    keyboard.type("IN\r");
    EXPECT_EQ(enter("-->XY"), "IN");
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(77, ' ') + "-->", "XYIN"}));
}

TEST_F(PromptedEntryTest, FunctionKeyTextIsTypedForTheUser) {
    screen.set_key_text(1, "XY");
    screen.set_key_text(2, "GO\r");
    // F1 types XY and F2 types GO with its own Enter, which ends the line without one from the
    // keyboard. F3 has no text and is refused between them.
    keyboard.keys({x(59), c('Z'), x(61), x(60)});
    EXPECT_EQ(enter("-->"), "XYZGO");
    EXPECT_EQ(starts(1000), 1); // F3 has no text
}

// The break key at a prompt, pressed as Ctrl-C or raised by the end of the keys.
TEST_F(PromptedEntryTest, BreakShowsTheMessageAndEnds) {
    for (bool ctrl_c : {true, false}) {
        screen.clear_screen();
        // In the second case nothing ends the line, so the editor asks for another key when the
        // queue is empty.
        keyboard.type(ctrl_c ? "AB\x03" : "AB");
        EXPECT_THROW(enter("-->"), control::BreakKey);
        EXPECT_EQ(rows(), (std::vector<std::string>{"-->AB", "*Break*"})) << ctrl_c;
        // No line end follows the message, so the cursor stays in column 8 behind its seven
        // characters.
        EXPECT_EQ(cursor(), std::make_pair(2, 8));
        // The break is used up when it is turned into the exception; left raised, it would end the
        // second round of the loop at once.
        EXPECT_FALSE(platform::break_raised());
        EXPECT_TRUE(platform.video.cursor_hidden());
    }
}

// A break that comes while a refused key's tone is being queued is taken by the tone queue.
TEST_F(PromptedEntryTest, BreakPendingAtTheRefusalToneEnds) {
    keyboard.break_on_read = true;
    // The up arrow is a refused key, so the editor goes on to queue a tone while the break raised
    // by this same read is pending.
    keyboard.press(x(72));
    EXPECT_THROW(entry.edit_line(), control::BreakKey);
    EXPECT_EQ(rows(), (std::vector<std::string>{"", "*Break*"}));
    // The queue looks for the break before it starts the tone, so nothing sounds.
    EXPECT_EQ(starts(1000), 0);
    EXPECT_FALSE(platform::break_raised());
}

TEST_F(PromptedEntryTest, TerminationAtTheKeyWaitEnds) {
    keyboard.type("AB\r");
    platform::request_termination(platform::Ending::Terminate);
    try {
        entry.edit_line();
        ADD_FAILURE() << "no termination";
    } catch (const control::Termination& termination) {
        EXPECT_EQ(termination.ending, platform::Ending::Terminate);
    }
    EXPECT_TRUE(platform.video.cursor_hidden());
}

} // namespace
