// Video memory: a run of glyphs written in one call leaves the pages, the cursors and the change count
// exactly as the pairs of cell and cursor calls it stands for; a run of cells stored in one call
// leaves the pages and cursors as its cell calls do, and tells the change once; pages marked blank
// read, take writes, scroll and show exactly as pages written blank.
#include "platform/pc/video_memory.h"

#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::VideoMemory;

// One row of the glyph table. The cursor and the given position are separate fields because the
// run begins where the cursor already stands: row and column only decide where the cursor goes
// after each glyph.
struct GlyphRunCase {
    const char* name;
    std::uint8_t page;
    std::uint8_t cursor_row, cursor_column; // where the page's cursor is before the run
    std::uint8_t row, column;               // the row and first column the run is given
    std::size_t n;
    std::size_t stop = 1000; // where a code below the first glyph ends the run, if inside it
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the struct's raw bytes.
void PrintTo(const GlyphRunCase& c, std::ostream* os) {
    *os << c.name;
}

class GlyphRun : public ::testing::TestWithParam<GlyphRunCase> {};

TEST_P(GlyphRun, MatchesTheCellAndCursorCalls) {
    const GlyphRunCase& c = GetParam();
    std::vector<std::uint8_t> codes;
    // Letters repeat after 26. The code at stop is 0x0D, or 13, which lies below the 30 passed to
    // write_glyph_run as its last argument.
    for (std::size_t i = 0; i < c.n; ++i)
        codes.push_back(static_cast<std::uint8_t>(i == c.stop ? 0x0D : 0x41 + i % 26));
    // With n 8 and stop 3, three glyphs are expected. The default stop of 1000 exceeds the n of
    // each case that omits it, leaving n itself.
    const std::size_t written = std::min(c.n, c.stop);

    VideoMemory by_run;
    VideoMemory by_calls;
    // Both memories get the same setup, so their change counts can later be compared for equality.
    // Selecting page 1 makes page 0 a hidden one.
    for (VideoMemory* v : {&by_run, &by_calls}) {
        v->select_page(1);
        v->set_cursor_position(c.page, c.cursor_row, c.cursor_column);
    }
    const std::size_t ran =
        by_run.write_glyph_run(c.page, codes.data(), codes.size(), 0x1E, c.row, c.column, 30);
    // A page that does not exist must report 0, although written is 4 in that case.
    EXPECT_EQ(ran, c.page < platform::kPages ? written : 0);
    // The write comes before the cursor move, so the first code lands on the old cursor. With the
    // cursor at 7,30 and a run given 2,4, code 0 goes to 7,30, code 1 to 2,5, and after six codes
    // the cursor is set to 2,10. Nothing is written at 2,4.
    for (std::size_t i = 0; i < written; ++i) {
        by_calls.write_char_attr(c.page, codes[i], 0x1E, 1);
        by_calls.set_cursor_position(c.page, c.row, static_cast<std::uint8_t>(c.column + i + 1));
    }

    EXPECT_EQ(by_run.version(), by_calls.version());
    // Pages the run was not given are compared too, so a stray write shows wherever it lands.
    for (int p = 0; p < platform::kPages; ++p) {
        EXPECT_EQ(by_run.cursor_row(p), by_calls.cursor_row(p)) << "page " << p;
        EXPECT_EQ(by_run.cursor_column(p), by_calls.cursor_column(p)) << "page " << p;
        for (int r = 0; r < platform::kRows; ++r)
            for (int col = 0; col < platform::kMaxColumns; ++col)
                ASSERT_EQ(by_run.cell(p, r, col), by_calls.cell(p, r, col))
                    << "page " << p << " row " << r << " column " << col;
    }
}

// The last value of a case is stop and is left out where no control code is wanted. Case names
// become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    VideoMemory, GlyphRun,
    ::testing::Values(GlyphRunCase{"OnTheCursorOfAHiddenPage", 0, 0, 0, 0, 0, 16},
                      GlyphRunCase{"OnTheShownPage", 1, 3, 10, 3, 10, 5},
                      GlyphRunCase{"CursorElsewhereTakesTheFirstCode", 0, 7, 30, 2, 4, 6},
                      GlyphRunCase{"RowBelowTheScreenIsTheLastRow", 1, 24, 0, 40, 0, 3},
                      GlyphRunCase{"ColumnsPastTheEndStayOnTheLast", 1, 0, 75, 0, 75, 9},
                      GlyphRunCase{"FromTheLastColumn", 1, 2, 79, 2, 79, 3},
                      GlyphRunCase{"FromPastTheLastColumn", 0, 2, 79, 2, 200, 3},
                      GlyphRunCase{"NothingToWrite", 1, 4, 4, 4, 4, 0},
                      GlyphRunCase{"AControlCodeEndsTheRun", 1, 5, 10, 5, 10, 8, 3},
                      GlyphRunCase{"AControlCodeFirstWritesNothing", 1, 5, 10, 5, 10, 8, 0},
                      GlyphRunCase{"AControlCodeEndsARunElsewhere", 0, 7, 30, 2, 4, 6, 2},
                      GlyphRunCase{"AControlCodePastTheLastColumn", 1, 0, 75, 0, 75, 9, 7},
                      GlyphRunCase{"NoSuchPage", 9, 0, 0, 0, 0, 4}),
    [](const ::testing::TestParamInfo<GlyphRunCase>& run) { return std::string(run.param.name); });

// The cells of a stored run differ in code and attribute from one to the next, so that a cell put in
// the wrong place or with the wrong attribute shows.
struct StoredRunCase {
    const char* name;
    std::uint8_t page;
    std::uint8_t row, column;
    std::size_t n;
    std::uint8_t cursor_column; // where the run leaves the page's cursor on its row
    bool stored = true;
};

void PrintTo(const StoredRunCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredRun : public ::testing::TestWithParam<StoredRunCase> {};

// Counts the notifications, which the version number alone would not reveal.
struct ChangeCount : platform::ChangeObserver {
    void video_changed() override { ++told; }
    int told = 0;
};

TEST_P(StoredRun, MatchesTheCellCallsAndTellsTheChangeOnce) {
    const StoredRunCase& c = GetParam();
    std::vector<platform::Cell> cells;
    // Codes repeat after 26 cells but attributes do not, so even in the 80-cell row no two cells
    // are equal: cells 0 and 26 share code 0x41 and differ in attribute.
    for (std::size_t i = 0; i < c.n; ++i)
        cells.push_back(
            platform::Cell{static_cast<std::uint8_t>(0x41 + i % 26), static_cast<std::uint8_t>(i % 256)});

    VideoMemory stored;
    VideoMemory by_calls;
    ChangeCount changes;
    // No case stores on row 9, so a cursor still at 9,9 tells a refused run from a stored one.
    for (VideoMemory* v : {&stored, &by_calls}) {
        v->select_page(1);
        v->set_cursor_position(c.page, 9, 9);
    }
    // Attached after the setup, so that selecting the page and placing the cursor cannot add to
    // the count.
    stored.set_change_observer(&changes);
    const std::uint64_t version = stored.version();
    ASSERT_EQ(stored.store_cells(c.page, c.row, c.column, cells.data(), cells.size(), c.cursor_column),
              c.stored);
    EXPECT_EQ(changes.told, c.stored ? 1 : 0);
    // Only a rise is asked for here, not its size, whereas a glyph run must match the count of its
    // separate calls.
    EXPECT_EQ(stored.version() > version, c.stored);
    // For a refused run by_calls keeps its setup state, so the comparison below also proves that
    // no part of the run was written before the refusal.
    if (c.stored) {
        for (std::size_t i = 0; i < c.n; ++i) {
            // write_char_attr writes at the page's cursor, so each cell needs the cursor placed
            // first.
            by_calls.set_cursor_position(c.page, c.row, static_cast<std::uint8_t>(c.column + i));
            by_calls.write_char_attr(c.page, cells[i].code, cells[i].attr, 1);
        }
        by_calls.set_cursor_position(c.page, c.row, c.cursor_column);
    }
    for (int p = 0; p < platform::kPages; ++p) {
        EXPECT_EQ(stored.cursor_row(p), by_calls.cursor_row(p)) << "page " << p;
        EXPECT_EQ(stored.cursor_column(p), by_calls.cursor_column(p)) << "page " << p;
        for (int r = 0; r < platform::kRows; ++r)
            for (int col = 0; col < platform::kMaxColumns; ++col)
                ASSERT_EQ(stored.cell(p, r, col), by_calls.cell(p, r, col))
                    << "page " << p << " row " << r << " column " << col;
    }
}

// Several cases sit in pairs on either side of a limit: 70 + 10 cells end exactly at 80 while 71 +
// 10 reach 81, row 24 is taken and 25 refused, page 7 and page 8 likewise, and cursor column 79
// against 80.
INSTANTIATE_TEST_SUITE_P(VideoMemory, StoredRun,
                         ::testing::Values(StoredRunCase{"OneCellOnTheShownPage", 1, 0, 5, 1, 5},
                                           StoredRunCase{"ARowOfAHiddenPage", 0, 0, 0, 16, 3},
                                           StoredRunCase{"CursorLeftAfterTheRun", 1, 23, 10, 4, 40},
                                           StoredRunCase{"TheWholeLastRow", 1, 24, 0, 80, 79},
                                           StoredRunCase{"EndingOnTheLastColumn", 7, 12, 70, 10, 0},
                                           StoredRunCase{"PastTheLastColumn", 1, 3, 71, 10, 0, false},
                                           StoredRunCase{"BelowTheScreen", 1, 25, 0, 3, 0, false},
                                           StoredRunCase{"CursorPastTheRow", 1, 3, 0, 3, 80, false},
                                           StoredRunCase{"NothingToStore", 1, 3, 0, 0, 0, false},
                                           StoredRunCase{"NoSuchPage", 8, 0, 0, 3, 0, false}),
                         [](const ::testing::TestParamInfo<StoredRunCase>& run) {
                             return std::string(run.param.name);
                         });

// What a renderer and the screen layer can see of video memory, rows told to an observer included.
struct Seen {
    std::vector<platform::Cell> cells; // every page, row and column
    std::vector<int> cursors;
    std::vector<std::string> scrolled_off; // each row as its codes, with the first row's attributes
    std::uint64_t version;
    int visual_page, width, mode;
    bool operator==(const Seen&) const = default;
};

struct RowRecorder : platform::ScrollObserver {
    void row_scrolled_off(const platform::Cell* row, int width) override {
        std::string text;
        for (int c = 0; c < width; ++c)
            text += static_cast<char>(row[c].code);
        rows.push_back(text + static_cast<char>(row[0].attr));
    }
    std::vector<std::string> rows;
};

// The video memory is made over bytes that are no blank cells, as memory used before may hold, so that a
// page read or shown before it is written out shows.
Seen seen_after(const std::function<void(VideoMemory&)>& script, platform::PageBlanking blanking,
                std::uint64_t& marked) {
    auto memory = std::make_unique<std::array<unsigned char, sizeof(VideoMemory)>>();
    memory->fill(0xA5);
    std::unique_ptr<VideoMemory, void (*)(VideoMemory*)> made(new (memory->data()) VideoMemory(2, blanking),
                                                              [](VideoMemory* v) { v->~VideoMemory(); });
    VideoMemory& video = *made;
    RowRecorder recorder;
    video.set_scroll_observer(&recorder);
    script(video);
    marked = video.pages_marked_blank();
    Seen seen{{}, {}, recorder.rows, video.version(), video.visual_page(), video.width(), video.get_mode()};
    for (int p = 0; p < platform::kPages; ++p) {
        seen.cursors.push_back(video.cursor_row(p));
        seen.cursors.push_back(video.cursor_column(p));
        for (int r = 0; r < platform::kRows; ++r)
            for (int c = 0; c < platform::kMaxColumns; ++c)
                seen.cells.push_back(video.cell(p, r, c));
    }
    for (int r = 0; r < platform::kRows; ++r)
        for (int c = 0; c < platform::kMaxColumns; ++c)
            seen.cells.push_back(video.shown(r, c));
    return seen;
}

// Each script reaches hidden pages, which start marked blank, by another way of writing, showing or
// scrolling, and some blank them again by a change of mode.
TEST(VideoMemory, PagesMarkedBlankEndAsPagesWrittenBlank) {
    const std::uint8_t codes[] = {'T', 'A', 'L', 'V', 'E', 'N', 0x0D, 'X'};
    const platform::Cell cells[] = {{'a', 0x70}, {'b', 0x0F}, {'c', 0x1E}};
    const struct {
        const char* name;
        std::function<void(VideoMemory&)> script;
    } kScripts[] = {
        {"nothing", [](VideoMemory&) {}},
        {"one cell of a hidden page",
         [](VideoMemory& v) {
             v.set_cursor_position(3, 4, 5);
             v.write_char_attr(3, 'Q', 0x1F, 1);
         }},
        {"cells over rows of a hidden page",
         [](VideoMemory& v) {
             v.set_cursor_position(5, 2, 70);
             v.write_char_attr(5, 'W', 0x07, 300);
         }},
        {"glyph runs at the cursor and elsewhere",
         [&codes](VideoMemory& v) {
             v.set_cursor_position(2, 1, 1);
             v.write_glyph_run(2, codes, sizeof codes, 0x0F, 1, 1, 30);
             v.write_glyph_run(6, codes, sizeof codes, 0x0F, 9, 77, 30);
         }},
        {"cells stored on the last page",
         [&cells](VideoMemory& v) { v.store_cells(7, 24, 77, cells, 3, 79); }},
        {"a hidden page shown", [](VideoMemory& v) { v.select_page(4); }},
        {"a hidden page written, then shown",
         [](VideoMemory& v) {
             v.write_char_attr(1, 'Z', 0x70, 1);
             v.select_page(1);
         }},
        {"a page scrolled at its start, and one blanked",
         [](VideoMemory& v) {
             v.write_char_attr(6, 'S', 0x07, 200);
             v.set_page_start(6 * 4096);
             v.scroll_up(2, 0x17, 0, 0, 24, 79);
             v.set_page_start(5 * 4096);
             v.scroll_up(0, 0x70, 3, 3, 10, 40);
         }},
        {"pages written, then the mode changed",
         [](VideoMemory& v) {
             for (std::uint8_t p = 0; p < platform::kPages; ++p)
                 v.write_char_attr(p, 'M', 0x0F, 81);
             v.select_page(3);
             v.set_mode(1);
             v.write_char_attr(2, 'N', 0x07, 45);
         }},
    };
    for (const auto& script : kScripts) {
        std::uint64_t written_marks = 0;
        std::uint64_t marked_marks = 0;
        const Seen written = seen_after(script.script, platform::PageBlanking::Written, written_marks);
        const Seen marked = seen_after(script.script, platform::PageBlanking::Marked, marked_marks);
        EXPECT_TRUE(written == marked) << script.name;
        EXPECT_EQ(written_marks, 0u) << script.name;
        EXPECT_GE(marked_marks, std::uint64_t{platform::kPages - 1}) << script.name;
    }
}

} // namespace
