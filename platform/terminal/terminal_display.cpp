// Terminal display: a cell diff against what the terminal shows, written with terminfo strings.
#include "platform/terminal/terminal_display.h"

#include "platform/host/host_signals.h"
#include "platform/pc/glyphs.h"
#include "platform/pc/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr long long kFrameNs = 16'000'000;
constexpr int kLastWriteWaitMs = 100;
// Unchanged cells between two changes on a row are sent again when that is shorter than a move.
constexpr int kLongestGapRewritten = 4;

// The PC counts colours blue = 1, red = 4; terminals that speak ANSI count red = 1, blue = 4.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The clock read on every change of video memory: the coarse one costs next to nothing.
long long coarse_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The text in lines of at most width characters, broken at blanks (a longer word at the width), each
// ended by CR LF.
std::string wrapped_lines(const std::string& text, int width) {
    std::string lines;
    std::size_t start = 0;
    const auto limit = static_cast<std::size_t>(width);
    while (start < text.size()) {
        std::size_t end = std::min(text.size(), start + limit);
        if (end < text.size()) {
            const std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > start) end = blank;
        }
        lines += text.substr(start, end - start) + "\r\n";
        start = end;
        while (start < text.size() && text[start] == ' ')
            ++start;
    }
    return lines;
}

} // namespace

TerminalDisplay::TerminalDisplay(VideoMemory& video, TerminalCaps caps, int fd, bool utf8,
                                 PenMaking pen_making)
    : video_(video), caps_(std::move(caps)), fd_(fd) {
    prepare_glyphs(utf8);
    prepare_pens(pen_making);
    if (caps_.emphasise_cursor.empty()) caps_.emphasise_cursor = caps_.show_cursor;
    read_size();
}

void TerminalDisplay::prepare_glyphs(bool utf8) {
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        std::string& text = glyph_text_[byte];
        const char32_t glyph = cp437_glyph(byte);
        if (utf8 && wcwidth(static_cast<wchar_t>(glyph)) == 1) {
            append_utf8(text, glyph);
            continue;
        }
        const char letter = line_drawing_letter(byte);
        const char drawn = letter ? caps_.line_drawing(letter) : 0;
        if (!utf8 && drawn && !caps_.line_drawing_on.empty()) {
            text = std::string(1, drawn);
            glyph_line_drawing_[byte] = true;
        } else {
            text = std::string(1, ascii_lookalike(byte));
        }
    }
}

int TerminalDisplay::ansi_colour(int pc_colour) const {
    return caps_.pc_colour_order ? pc_colour : kPcToAnsi[pc_colour & 7];
}

// Attribute 7 is the terminal's own normal text and 15 its bold; the others are drawn in colour.
std::string TerminalDisplay::pen_for(std::uint8_t attr) const {
    std::string pen = caps_.attributes_off;
    const int foreground = attr & 0x0F;
    const int background = (attr >> 4) & 0x07;
    if (background == 0 && (foreground == 7 || foreground == 15)) {
        if (foreground == 15) pen += caps_.bold;
    } else if (caps_.colours >= 8) {
        const bool bright = (foreground & 8) != 0;
        if (bright && caps_.colours >= 16) {
            pen += caps_.colour(caps_.foreground, ansi_colour(foreground & 7) + 8);
        } else {
            if (bright) pen += caps_.bold;
            pen += caps_.colour(caps_.foreground, ansi_colour(foreground & 7));
        }
        pen += caps_.colour(caps_.background, ansi_colour(background));
    } else {
        if (background != 0) pen += caps_.reverse;
        if (foreground & 8) pen += caps_.bold;
    }
    if (attr & 0x80) pen += caps_.blink;
    return pen;
}

void TerminalDisplay::prepare_pens(PenMaking pen_making) {
    for (int attr = 0; attr < 256; ++attr) {
        if (pen_making == PenMaking::AtTheStart) pen(static_cast<std::uint8_t>(attr));
        attr_hidden_[attr] = caps_.colours < 8 && (attr & 0x0F) == ((attr >> 4) & 0x07);
    }
}

const std::string& TerminalDisplay::pen(std::uint8_t attr) {
    if (!pen_made_[attr]) {
        pen_text_[attr] = pen_for(attr);
        pen_made_[attr] = true;
    }
    return pen_text_[attr];
}

void TerminalDisplay::read_size() {
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        term_rows_ = size.ws_row;
        term_columns_ = size.ws_col;
    } else {
        term_rows_ = kRows;
        term_columns_ = kMaxColumns;
    }
}

// The marquee changes video memory half a million times in a sort: the clock is read only at every
// 64th change, which still comes many times per frame.
void TerminalDisplay::video_changed() {
    if ((++changes_ & 63) == 0 && coarse_now_ns() - last_frame_ns_ >= kFrameNs) present(false);
}

void TerminalDisplay::set_cursor_wanted(bool wanted) {
    cursor_wanted_ = wanted;
}

void TerminalDisplay::present(bool force) {
    if (dead_) return;
    if (take_redraw_request()) {
        read_size();
        valid_ = false;
    }
    if (valid_ && video_.version() == drawn_version_ && cursor_wanted_ == cursor_wanted_drawn_) return;
    const long long now = coarse_now_ns();
    if (!force && now - last_frame_ns_ < kFrameNs) return;
    last_frame_ns_ = now;
    render();
}

void TerminalDisplay::start_full_redraw() {
    line_drawing_on_ = false;
    // Also after a stop, whose hand-back put the keypad back in its normal mode.
    out_ += caps_.keypad_on;
    out_ += caps_.line_drawing_off;
    out_ += caps_.attributes_off;
    if (!caps_.line_drawing_enable.empty() && glyph_line_drawing_[0xC4]) out_ += caps_.line_drawing_enable;
    out_ += caps_.clear_all;
    pen_ = 7;
    cursor_row_ = cursor_column_ = caps_.clear_all.empty() ? -1 : 0;
    for (auto& row : drawn_)
        row.fill(Cell{0x20, 7});
    drawn_width_ = video_.width();
    cursor_state_ = CursorState::Unknown;
}

void TerminalDisplay::render() {
    out_.clear();
    cursor_hidden_for_frame_ = false;
    const bool full = !valid_ || drawn_width_ != video_.width();
    if (full) start_full_redraw();
    // Without a string that clears, every cell is sent on a full redraw.
    const bool every_cell = full && caps_.clear_all.empty();
    const int rows = std::min(kRows, term_rows_);
    const int columns = std::min(video_.width(), term_columns_);
    follow_cursor(rows, columns);
    for (int row = 0; row < rows; ++row) {
        // Writing the terminal's last cell would scroll a terminal that wraps at once.
        const bool last_cell_scrolls =
            row == term_rows_ - 1 && columns == term_columns_ && caps_.auto_margins && !caps_.margin_glitch;
        draw_row(row, last_cell_scrolls ? columns - 1 : columns, every_cell);
    }
    place_cursor();
    valid_ = true;
    drawn_version_ = video_.version();
    flush();
}

// A terminal smaller than the screen shows a window of it that keeps the cursor in view: the row and
// the column being typed or written. Columns move on by a few at a time, so that typing along the
// edge does not redraw the whole terminal at every key.
void TerminalDisplay::follow_cursor(int rows, int columns) {
    const int page = video_.visual_page();
    const int row = video_.cursor_row(page);
    const int column = video_.cursor_column(page);
    if (row < top_) top_ = row;
    if (row >= top_ + rows) top_ = row - rows + 1;
    const int step = std::min(8, columns / 4);
    if (column < left_) left_ = std::max(0, column - step);
    if (column >= left_ + columns) left_ = column - columns + 1 + step;
    top_ = std::clamp(top_, 0, kRows - rows);
    left_ = std::clamp(left_, 0, video_.width() - columns);
}

// Whether a character outside the window is not blank.
bool TerminalDisplay::shows_less(int rows, int columns) const {
    if (rows >= kRows && columns >= video_.width()) return false;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < video_.width(); ++column) {
            const bool inside =
                row >= top_ && row < top_ + rows && column >= left_ && column < left_ + columns;
            const std::uint8_t code = video_.shown(row, column).code;
            if (!inside && code != 0x20 && code != 0x00) return true;
        }
    }
    return false;
}

// Rows and columns here are the terminal's; the window's origin turns them into the screen's.
void TerminalDisplay::draw_row(int row, int columns, bool every_cell) {
    // Most rows of a frame are as the terminal shows them: one comparison of the row settles that.
    static_assert(sizeof(Cell) == 2, "a row of cells compares as its bytes");
    if (!every_cell && columns > 0 &&
        std::memcmp(&video_.shown(top_ + row, left_), drawn_[row].data(),
                    static_cast<std::size_t>(columns) * sizeof(Cell)) == 0)
        return;
    const Cell* const shown = &video_.shown(top_ + row, left_);
    for (int column = 0; column < columns; ++column) {
        const Cell cell = shown[column];
        if (!every_cell && cell == drawn_[row][column]) continue;
        hide_cursor_while_drawing();
        const int gap = column - cursor_column_;
        if (cursor_row_ == row && gap > 0 && gap <= kLongestGapRewritten) {
            for (int between = cursor_column_; between < column; ++between)
                draw_cell(row, between, shown[between]);
        }
        move_to(row, column);
        draw_cell(row, column, cell);
    }
}

void TerminalDisplay::draw_cell(int row, int column, Cell cell) {
    if (pen_ != cell.attr) {
        if (line_drawing_on_) out_ += caps_.line_drawing_off;
        line_drawing_on_ = false;
        out_ += pen(cell.attr);
        pen_ = cell.attr;
    }
    const bool hidden = attr_hidden_[cell.attr];
    const bool line_drawing = !hidden && glyph_line_drawing_[cell.code];
    if (line_drawing != line_drawing_on_) {
        out_ += line_drawing ? caps_.line_drawing_on : caps_.line_drawing_off;
        line_drawing_on_ = line_drawing;
    }
    // Most glyphs are a byte, appended as a character: fewer instructions than appending a string of
    // one, which checks and copies its length.
    const std::string& glyph = glyph_text_[cell.code];
    if (hidden)
        out_ += ' ';
    else if (glyph.size() == 1)
        out_ += glyph.front();
    else
        out_ += glyph;
    drawn_[row][column] = cell;
    cursor_column_ = column + 1;
    // In the last column the terminal's cursor waits or wraps, depending on the terminal.
    if (cursor_column_ >= term_columns_) cursor_row_ = cursor_column_ = -1;
}

void TerminalDisplay::move_to(int row, int column) {
    if (cursor_row_ == row && cursor_column_ == column) return;
    out_ += caps_.cursor_to(row, column);
    cursor_row_ = row;
    cursor_column_ = column;
}

void TerminalDisplay::hide_cursor_while_drawing() {
    if (cursor_hidden_for_frame_) return;
    cursor_hidden_for_frame_ = true;
    if (cursor_state_ != CursorState::Hidden) set_cursor_state(CursorState::Hidden);
}

void TerminalDisplay::place_cursor() {
    const int page = video_.visual_page();
    move_to(video_.cursor_row(page) - top_, video_.cursor_column(page) - left_);
    // A cursor taller than three scan lines (the insert shape, a block) is the emphasised one.
    const int height = video_.cursor_stop() - video_.cursor_start() + 1;
    cursor_wanted_drawn_ = cursor_wanted_;
    if (video_.cursor_hidden() || !cursor_wanted_)
        set_cursor_state(CursorState::Hidden);
    else
        set_cursor_state(height > 3 ? CursorState::Emphasised : CursorState::Normal);
}

void TerminalDisplay::set_cursor_state(CursorState state) {
    if (state == cursor_state_) return;
    switch (state) {
    case CursorState::Hidden:
        out_ += caps_.hide_cursor;
        break;
    case CursorState::Normal:
        out_ += caps_.show_cursor;
        break;
    case CursorState::Emphasised:
        // Some terminals emphasise on top of the normal cursor, so it is made normal first.
        if (cursor_state_ != CursorState::Normal) out_ += caps_.show_cursor;
        out_ += caps_.emphasise_cursor;
        break;
    case CursorState::Unknown:
        break;
    }
    cursor_state_ = state;
}

// Once the program is asked to end, a terminal that takes nothing (its window frozen, its reader
// stopped) gets a short while to take each piece, then is drawn no more.
bool TerminalDisplay::may_write() const {
    if (termination_pending() == 0) return true;
    pollfd writable{fd_, POLLOUT, 0};
    return poll(&writable, 1, kLastWriteWaitMs) > 0 && (writable.revents & POLLOUT) != 0;
}

void TerminalDisplay::flush() {
    std::size_t done = 0;
    while (done < out_.size() && !dead_) {
        if (!may_write()) {
            dead_ = true;
            break;
        }
        const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd writable{fd_, POLLOUT, 0};
            poll(&writable, 1, kLastWriteWaitMs);
        } else {
            // The terminal is gone (hung up, closed): nothing is drawn any more.
            dead_ = true;
        }
    }
    out_.clear();
}

// The reset goes out even without the last update: a hang-up signal may come from a terminal still
// there, whose keypad must not stay in its application mode; to one that has gone, the write fails.
void TerminalDisplay::finish(bool draw) {
    if (!dead_) {
        if (draw) present(true);
        out_ = display_reset();
        leave_on_a_fresh_line();
        flush();
    }
    dead_ = true;
}

// The shell's next output never lands on what the program showed: a cursor left on a row with text
// goes to the next line (scrolling at the bottom), and if part of the final screen is out of view, a
// note says which size shows it all and what the terminal's is, within its width.
void TerminalDisplay::leave_on_a_fresh_line() {
    const int rows = std::min(kRows, term_rows_);
    const int columns = std::min(video_.width(), term_columns_);
    // The window of the last update; a terminal resized to the full size since then showed it whole.
    const bool content_hidden = shows_less(rows, columns);
    bool row_has_text = false;
    for (int column = 0; column < columns && cursor_row_ >= 0; ++column) {
        const std::uint8_t code = drawn_[cursor_row_][column].code;
        row_has_text = row_has_text || (code != 0x20 && code != 0x00);
    }
    const bool off_a_fresh_line = cursor_row_ < 0 || cursor_row_ >= rows || row_has_text;
    if (off_a_fresh_line || (content_hidden && cursor_column_ != 0)) out_ += "\r\n";
    if (content_hidden) {
        const std::string note = "TALVEN SORT needs a terminal of " + std::to_string(video_.width()) + "x" +
                                 std::to_string(kRows) + "; this one is " + std::to_string(term_columns_) +
                                 "x" + std::to_string(term_rows_) + ".";
        // As wide as a row the renderer draws whole: the last cell scrolls a terminal that wraps at once.
        const bool last_cell_scrolls = caps_.auto_margins && !caps_.margin_glitch;
        out_ += wrapped_lines(note, std::max(1, term_columns_ - (last_cell_scrolls ? 1 : 0)));
    }
}

void TerminalDisplay::ring_bell() {
    if (dead_) return;
    out_ = caps_.ring;
    flush();
}

std::string TerminalDisplay::display_reset() const {
    return caps_.line_drawing_off + caps_.attributes_off + caps_.show_cursor + caps_.keypad_off;
}

} // namespace platform
