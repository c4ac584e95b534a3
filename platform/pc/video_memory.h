// Video memory and the firmware's display services: eight pages of 25 rows of cells, each a character
// code and an attribute byte, with the per-page cursor, the cursor shape, the shown page and the mode.
// Rows and columns count from 0 here, as the firmware counts them.
#pragma once

#include "platform/pc/built_roads.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

namespace platform {

struct Cell {
    std::uint8_t code = 0x20;
    std::uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

inline constexpr int kRows = 25;
inline constexpr int kMaxColumns = 80;
inline constexpr int kPages = 8;

// How the pages that are not shown are blanked (at the start, and by a change of mode). The general
// way writes every cell of every page; the short road only marks a page blank and writes its cells
// when it is first written or shown, so that the pages a job never uses never cost a page of memory.
// Either way every page reads the same. A build with the short roads off writes them all at once.
enum class PageBlanking : std::uint8_t { Written, Marked };
inline constexpr PageBlanking kPageBlanking = built_way(PageBlanking::Written, PageBlanking::Marked);

// Told about rows that leave the top of the shown page, so that a display without a screen of its own
// (pipe mode) can pass them on as lines.
class ScrollObserver {
  public:
    virtual ~ScrollObserver() = default;
    virtual void row_scrolled_off(const Cell* row, int width) = 0;
    // Told before rows top to bottom of the shown page are blanked, in whole or in part (a clear, a
    // change of mode), so that a transcript can write first what they hold and it has not written.
    virtual void rows_blanking(int /*top*/, int /*bottom*/) {}
};

// Told after every change of video memory, so that a renderer can draw at its own pace.
class ChangeObserver {
  public:
    virtual ~ChangeObserver() = default;
    virtual void video_changed() = 0;
    // Told now and then while the program works on without changing video memory, so that a change
    // made just before a long computation still reaches the screen in good time.
    virtual void video_idle() {}
};

class VideoMemory {
  public:
    // Start-up mode as the firmware reports it: 80x25 text with colour burst off.
    explicit VideoMemory(std::uint8_t start_mode = 2, PageBlanking blanking = kPageBlanking);

    // The firmware services the screen layer uses.
    void set_mode(std::uint8_t mode); // blanks every page, page 0 shown
    std::uint8_t get_mode() const { return mode_; }
    void set_cursor_type(std::uint8_t start, std::uint8_t stop); // start bit 5 hides the cursor
    void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
        if (page >= kPages) return;
        cursor_[page] = {row < kRows ? row : kRows - 1, column < kMaxColumns ? column : kMaxColumns - 1};
        if (page == visual_page_) touch();
    }
    void select_page(std::uint8_t page);            // also moves the page start
    void set_page_start(std::uint16_t byte_offset); // page x 2048 (40) or x 4096 (80)
    // Scrolls the window up on the page at the page start; lines 0 blanks the window.
    void scroll_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                   std::uint8_t bottom, std::uint8_t right);
    // Writes count cells from the page's cursor on, row after row; the cursor does not move.
    void write_char_attr(std::uint8_t page, std::uint8_t code, std::uint8_t attr, std::uint16_t count) {
        // One cell is what printing writes, character by character; it stays on the cursor's row.
        if (count == 1 && page < kPages) {
            writable(page)[cursor_[page].row][cursor_[page].column] = Cell{code, attr};
            touch();
            return;
        }
        write_cells(page, code, attr, count);
    }
    // The same as, for each code in turn up to the first below first_glyph, write_char_attr(page, code,
    // attr, 1) and then set_cursor_position(page, row, column + i + 1); returns how many it wrote. How
    // printing shows a run of glyphs on one row, in one call, so that the page's cursor and the change
    // count are not re-read for every cell, and the codes are looked at once.
    std::size_t write_glyph_run(std::uint8_t page, const std::uint8_t* codes, std::size_t n,
                                std::uint8_t attr, std::uint8_t row, std::uint8_t column,
                                std::uint8_t first_glyph) {
        if (n == 0 || page >= kPages) return 0;
        Position& cursor = cursor_[page];
        std::size_t i = 0;
        // Usually the run starts at the cursor and ends before the row does: one plain copy.
        if (cursor.row == row && cursor.column == column && column + n < kMaxColumns) {
            Cell* cells = writable(page)[row].data() + column;
            for (; i < n && codes[i] >= first_glyph; ++i)
                cells[i] = Cell{codes[i], attr};
            cursor.column = static_cast<int>(column + i);
        } else {
            while (i < n && codes[i] >= first_glyph)
                ++i;
            if (i != 0) write_run_elsewhere(page, codes, i, attr, row, column);
        }
        if (i == 0) return 0;
        version_ += page == visual_page_ ? 2 * i : i;
        if (change_observer_) change_observer_->video_changed();
        return i;
    }
    // The same as, for each cell in turn, set_cursor_position(page, row, column + i) and
    // write_char_attr(page, cell's code, cell's attribute, 1), then set_cursor_position(page, row,
    // cursor_column), for a run that lies on the row: one change told once. False, with nothing
    // changed, for a page, row or run the firmware would place otherwise (the caller then goes cell
    // by cell).
    bool store_cells(std::uint8_t page, std::uint8_t row, std::uint8_t column, const Cell* cells,
                     std::size_t n, std::uint8_t cursor_column) {
        if (page >= kPages || row >= kRows || n == 0 || column + n > kMaxColumns ||
            cursor_column >= kMaxColumns)
            return false;
        Cell* to = writable(page)[row].data() + column;
        // Two cells side by side, a mark that moves on by one, are stored without a call.
        if (n <= 2) {
            to[0] = cells[0];
            if (n == 2) to[1] = cells[1];
        } else {
            std::copy(cells, cells + n, to);
        }
        cursor_[page] = {row, cursor_column};
        touch();
        return true;
    }
    void set_border(std::uint8_t colour) {
        border_ = colour;
        touch();
    }

    // What a renderer reads.
    int width() const { return (mode_ == 0 || mode_ == 1 || mode_ == 4 || mode_ == 5) ? 40 : 80; }
    std::uint8_t visual_page() const { return visual_page_; }
    const Cell& cell(int page, int row, int column) const { return readable(page)[row][column]; }
    // The shown page is always written out, so its rows can be read as arrays of cells.
    const Cell& shown(int row, int column) const { return page_memory(visual_page_)[row][column]; }
    int cursor_row(int page) const { return cursor_[page].row; }
    int cursor_column(int page) const { return cursor_[page].column; }
    bool cursor_hidden() const { return (cursor_start_ & 0x20) != 0; }
    std::uint8_t cursor_start() const { return cursor_start_; }
    std::uint8_t cursor_stop() const { return cursor_stop_; }
    std::uint8_t border() const { return border_; }
    // Grows with every change of what is shown, so a renderer can skip work when nothing changed.
    std::uint64_t version() const { return version_; }
    // How many times a page was left marked blank instead of written (the short road's count).
    std::uint64_t pages_marked_blank() const { return pages_marked_blank_; }

    void set_scroll_observer(ScrollObserver* observer) { observer_ = observer; }
    void set_change_observer(ChangeObserver* observer) { change_observer_ = observer; }
    void idle() {
        if (change_observer_) change_observer_->video_idle();
    }

  private:
    using Page = std::array<std::array<Cell, kMaxColumns>, kRows>;
    struct Position {
        int row = 0;
        int column = 0;
    };
    // A page about to be written: one marked blank has its cells written first.
    Page& writable(std::uint8_t page) {
        if (!written_out_[page]) [[unlikely]]
            write_out(page);
        return page_memory(page);
    }
    const Page& readable(int page) const { return written_out_[page] ? page_memory(page) : kBlankPage; }
    // A page written out: its life began there, in the pages' memory.
    Page& page_memory(int page) {
        return *std::launder(reinterpret_cast<Page*>(storage_.data() + page * sizeof(Page)));
    }
    const Page& page_memory(int page) const {
        return *std::launder(reinterpret_cast<const Page*>(storage_.data() + page * sizeof(Page)));
    }
    void write_out(std::uint8_t page);
    // Blanks every page, writing the cells of the shown one (page 0) and of the others as the
    // blanking asks.
    void blank_pages();
    int page_at_start() const;
    void write_cells(std::uint8_t page, std::uint8_t code, std::uint8_t attr, std::uint16_t count);
    // A run of n >= 1 glyphs that does not start at the cursor or reaches the row's last column: the
    // first goes where the cursor is, codes past the last column all land on it.
    void write_run_elsewhere(std::uint8_t page, const std::uint8_t* codes, std::size_t n, std::uint8_t attr,
                             std::uint8_t row, std::uint8_t column);
    void touch() {
        ++version_;
        if (change_observer_) change_observer_->video_changed();
    }
    // Every cell blank, as Cell starts.
    static constexpr Page kBlankPage{};
    // The pages' memory, which nothing writes before a page is blanked: a page marked blank is left
    // as the memory came, untouched. Each page is made in it when it is written out.
    using PagesMemory = std::array<std::byte, kPages * sizeof(Page)>;

    PageBlanking blanking_;
    // Whether each page's cells are written; one that is not is blank and reads as kBlankPage.
    std::array<bool, kPages> written_out_{};
    std::uint64_t pages_marked_blank_ = 0;
    std::array<Position, kPages> cursor_{};
    std::uint8_t mode_;
    std::uint8_t visual_page_ = 0;
    std::uint16_t page_start_ = 0;
    std::uint8_t cursor_start_ = 6;
    std::uint8_t cursor_stop_ = 7;
    std::uint8_t border_ = 0;
    std::uint64_t version_ = 0;
    ScrollObserver* observer_ = nullptr;
    ChangeObserver* change_observer_ = nullptr;
    alignas(Page) PagesMemory storage_;
};

} // namespace platform
