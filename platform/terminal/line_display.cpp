// Line display: a transcript of the screen for a terminal without cursor addressing.
#include "platform/terminal/line_display.h"

#include "platform/pc/glyphs.h"
#include "platform/pc/signals.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint8_t kBlank = 0x20;

} // namespace

LineDisplay::LineDisplay(VideoMemory& video, int fd, bool utf8, bool adds_carriage_return)
    : video_(video), fd_(fd), line_end_(adds_carriage_return ? "\n" : "\r\n") {
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        if (utf8)
            append_utf8(glyph_text_[byte], cp437_glyph(byte));
        else
            glyph_text_[byte] = std::string(1, ascii_lookalike(byte));
    }
    glyph_text_[0].assign(1, ' ');
    for (Row& row : written_)
        row.fill(kBlank);
    line_.fill(kBlank);
}

// Code 0 shows as a blank and is written as one.
LineDisplay::Row LineDisplay::row_of(const Cell* cells, int width) {
    Row row;
    row.fill(kBlank);
    for (int column = 0; column < width; ++column)
        row[column] = cells[column].code == 0 ? kBlank : cells[column].code;
    return row;
}

LineDisplay::Row LineDisplay::shown_row(int row) const {
    return row_of(&video_.shown(row, 0), video_.width());
}

int LineDisplay::text_length(const Row& row) const {
    int length = video_.width();
    while (length > 0 && row[length - 1] == kBlank)
        --length;
    return length;
}

void LineDisplay::write_cells(const Row& row, int from, int to) {
    for (int column = from; column < to; ++column)
        out_ += glyph_text_[row[column]];
    column_ = to;
}

// Back by backspaces when that is shorter than a carriage return and the line up to the column;
// forward by writing again what the line shows.
void LineDisplay::move_to(const Row& row, int column) {
    if (column < column_) {
        if (column_ - column <= column + 1) {
            out_.append(static_cast<std::size_t>(column_ - column), '\b');
        } else {
            out_ += '\r';
            column_ = 0;
            write_cells(row, 0, column);
        }
        column_ = column;
    } else if (column > column_) {
        write_cells(row, column_, column);
    }
}

// Brings the current line from what it shows to row, with the terminal's cursor left at cursor.
void LineDisplay::update_line(const Row& row, int cursor) {
    const int extent = std::max({text_length(line_), text_length(row), cursor});
    int first = 0;
    while (first < extent && line_[first] == row[first])
        ++first;
    int last = extent;
    while (last > first && line_[last - 1] == row[last - 1])
        --last;
    if (first < last) {
        move_to(line_, first);
        write_cells(row, first, last);
    }
    line_ = row;
    move_to(line_, cursor);
}

void LineDisplay::new_line() {
    out_ += line_end_;
    line_.fill(kBlank);
    line_row_ = -1;
    column_ = 0;
}

void LineDisplay::write_whole_line(const Row& row) {
    if (line_row_ >= 0 || column_ > 0) new_line();
    update_line(row, text_length(row));
    new_line();
}

// The current line, once the cursor is elsewhere, is written whole and ended. A row found blank was
// cleared, not edited: the transcript keeps what the line showed.
void LineDisplay::finish_current_line(const Row& now) {
    if (line_row_ < 0) return;
    const Row row = cursor_left_line_ ? line_when_left_ : now;
    written_[line_row_] = row;
    if (text_length(row) > 0) update_line(row, text_length(row));
    new_line();
}

void LineDisplay::present() {
    if (dead_) return;
    const int page = video_.visual_page();
    const int cursor_row = video_.cursor_row(page);
    const int cursor_column = std::min(video_.cursor_column(page), video_.width());
    const Row now = shown_row(cursor_row);
    if (cursor_row != line_row_ || (text_length(now) == 0 && text_length(line_) > 0)) {
        if (line_row_ >= 0) finish_current_line(shown_row(line_row_));
        if (column_ > 0) new_line();
    }
    write_new_rows(cursor_row);
    line_row_ = cursor_row;
    cursor_left_line_ = false;
    update_line(now, cursor_column);
    written_[cursor_row] = now;
    flush();
}

bool LineDisplay::has_new_text(int row) const {
    const Row now = shown_row(row);
    return now != written_[row] && text_length(now) > 0;
}

// The rows other than except_row that received text since they were last written, each as a line of
// its own, in the order the cursor last visited them (rows it never visited first, from the top).
// Also a row above the one last written: the transcript goes on below.
void LineDisplay::write_new_rows(int except_row) {
    std::array<int, kRows> rows{};
    int count = 0;
    for (int row = 0; row < kRows; ++row) {
        if (row == except_row) continue;
        if (has_new_text(row))
            rows[count++] = row;
        else
            written_[row] = shown_row(row);
    }
    std::stable_sort(rows.begin(), rows.begin() + count,
                     [this](int a, int b) { return visit_[a] < visit_[b]; });
    for (int i = 0; i < count; ++i) {
        written_[rows[i]] = shown_row(rows[i]);
        write_whole_line(written_[rows[i]]);
    }
}

void LineDisplay::note_visit(int row) {
    visited_row_ = row;
    visit_[row] = ++visits_;
}

// What the rows hold is written before it goes: the current line as it stands, then the other rows'
// new text. Afterwards they are blank, and text that comes there later is new, even the same again.
void LineDisplay::rows_blanking(int top, int bottom) {
    if (dead_) return;
    if (line_row_ >= top && line_row_ <= bottom) finish_current_line(shown_row(line_row_));
    write_new_rows(line_row_);
    for (int row = top; row <= bottom; ++row) {
        written_[row].fill(kBlank);
        visit_[row] = 0;
    }
    flush();
}

void LineDisplay::row_scrolled_off(const Cell* cells, int width) {
    if (dead_) return;
    const Row row = row_of(cells, width);
    // In a scroll of several rows each comes here in turn, before any has moved.
    if (line_row_ == 0) {
        finish_current_line(row);
    } else if (row != written_[0] && text_length(row) > 0) {
        write_whole_line(row);
    }
    std::rotate(written_.begin(), written_.begin() + 1, written_.end());
    written_.back().fill(kBlank);
    std::rotate(visit_.begin(), visit_.begin() + 1, visit_.end());
    visit_.back() = 0;
    if (visited_row_ > 0) --visited_row_;
    if (line_row_ > 0) --line_row_;
    flush();
}

void LineDisplay::write_final_screen() {
    if (dead_) return;
    if (line_row_ >= 0) finish_current_line(shown_row(line_row_));
    if (column_ > 0) new_line();
    int first = 0;
    while (first < kRows && !has_new_text(first))
        ++first;
    int last = kRows - 1;
    while (last >= first && !has_new_text(last))
        --last;
    // Blank rows between keep their place, as empty lines; rows written already are not repeated.
    for (int row = first; row <= last; ++row) {
        const Row now = shown_row(row);
        if (now == written_[row] && text_length(now) > 0) continue;
        write_cells(now, 0, text_length(now));
        new_line();
    }
    flush();
    dead_ = true;
}

// A terminal that is gone (hung up, closed) is written no more; a termination signal that interrupts
// a write that waits abandons it.
void LineDisplay::flush() {
    std::size_t done = 0;
    while (done < out_.size() && !dead_) {
        const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            dead_ = termination_pending() != 0;
        else
            dead_ = true;
    }
    out_.clear();
}

} // namespace platform
