// Video memory: rows and columns count from 0.
#include "platform/pc/video_memory.h"

#include <algorithm>
#include <memory>

namespace platform {

VideoMemory::VideoMemory(std::uint8_t start_mode, PageBlanking blanking)
    : blanking_(blanking), mode_(start_mode) {
    blank_pages();
}

void VideoMemory::blank_pages() {
    for (int p = 0; p < kPages; ++p) {
        if (p != 0 && blanking_ == PageBlanking::Marked) {
            written_out_[p] = false;
            ++pages_marked_blank_;
            continue;
        }
        write_out(static_cast<std::uint8_t>(p));
    }
}

void VideoMemory::write_out(std::uint8_t page) {
    std::construct_at(reinterpret_cast<Page*>(storage_.data() + page * sizeof(Page)), kBlankPage);
    written_out_[page] = true;
}

void VideoMemory::set_mode(std::uint8_t mode) {
    if (observer_) observer_->rows_blanking(0, kRows - 1);
    mode_ = mode;
    blank_pages();
    cursor_ = {};
    visual_page_ = 0;
    page_start_ = 0;
    touch();
}

void VideoMemory::set_cursor_type(std::uint8_t start, std::uint8_t stop) {
    cursor_start_ = start;
    cursor_stop_ = stop;
    touch();
}

void VideoMemory::select_page(std::uint8_t page) {
    if (page >= kPages) return;
    writable(page);
    visual_page_ = page;
    page_start_ = static_cast<std::uint16_t>(page * (width() == 40 ? 2048 : 4096));
    touch();
}

void VideoMemory::set_page_start(std::uint16_t byte_offset) {
    page_start_ = byte_offset;
}

int VideoMemory::page_at_start() const {
    int page = page_start_ / (width() == 40 ? 2048 : 4096);
    return std::clamp(page, 0, kPages - 1);
}

void VideoMemory::scroll_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                            std::uint8_t bottom, std::uint8_t right) {
    const int page = page_at_start();
    const int last_column = std::min<int>(right, width() - 1);
    const int last_row = std::min<int>(bottom, kRows - 1);
    if (top > last_row || left > last_column) return;
    Page& cells = writable(static_cast<std::uint8_t>(page));
    const int height = last_row - top + 1;
    const int count = (lines == 0 || lines >= height) ? height : lines;
    if (observer_ && lines != 0 && top == 0 && left == 0 && last_column == width() - 1) {
        for (int r = 0; r < count; ++r)
            observer_->row_scrolled_off(cells[r].data(), width());
    }
    if (observer_ && lines == 0 && page == visual_page_) observer_->rows_blanking(top, last_row);
    const int columns = last_column - left + 1;
    // Row by row from the top: a row is copied from one below it that is not yet overwritten.
    for (int r = top; r <= last_row; ++r) {
        const int from = r + count;
        Cell* to = cells[r].data() + left;
        if (lines != 0 && from <= last_row)
            std::copy_n(cells[from].data() + left, columns, to);
        else
            std::fill_n(to, columns, Cell{0x20, attr});
    }
    touch();
}

void VideoMemory::write_run_elsewhere(std::uint8_t page, const std::uint8_t* codes, std::size_t n,
                                      std::uint8_t attr, std::uint8_t row, std::uint8_t column) {
    Page& cells_of_page = writable(page);
    cells_of_page[cursor_[page].row][cursor_[page].column] = Cell{codes[0], attr};
    const int r = row < kRows ? row : kRows - 1;
    Cell* cells = cells_of_page[r].data();
    const std::size_t inside = column + n <= kMaxColumns   ? n
                               : column >= kMaxColumns - 1 ? 1
                                                           : static_cast<std::size_t>(kMaxColumns - column);
    for (std::size_t i = 1; i < inside; ++i)
        cells[column + i] = Cell{codes[i], attr};
    for (std::size_t i = inside; i < n; ++i)
        cells[kMaxColumns - 1] = Cell{codes[i], attr};
    cursor_[page] = {r, static_cast<int>(std::min<std::size_t>(column + n, kMaxColumns - 1))};
}

void VideoMemory::write_cells(std::uint8_t page, std::uint8_t code, std::uint8_t attr, std::uint16_t count) {
    if (page >= kPages) return;
    Page& cells = writable(page);
    const int columns = width();
    int row = cursor_[page].row;
    int column = cursor_[page].column;
    // A run a row: a cursor past the last column of a 40-column mode writes its one cell, then the
    // next row starts.
    for (int left = count; left > 0 && row < kRows;) {
        const int run = column < columns ? std::min(left, columns - column) : 1;
        std::fill_n(cells[row].data() + column, run, Cell{code, attr});
        left -= run;
        column += run;
        if (column >= columns) {
            column = 0;
            ++row;
        }
    }
    touch();
}

} // namespace platform
