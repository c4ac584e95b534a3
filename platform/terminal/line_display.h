// The display of a terminal that cannot place its cursor (TERM=dumb, an editor's shell buffer): a
// transcript of lines. Before each key wait the rows that received text since the last output are
// written as lines, in the order the cursor last visited them, and the cursor's row up to the cursor,
// so that every prompt shows and typed characters echo; a change behind the cursor is redrawn with
// backspaces or after a carriage return. A line the cursor leaves (Enter typed ahead) is written as it
// stood then, whatever comes after. Rows that scroll off the top or are about to be cleared are written
// before they go, and at the end the rows not yet written, from the first to the last, as in pipe
// mode. Nothing but text, CR, LF and BS is sent, and each line ends once: LF alone when the terminal
// turns it into CR LF itself. Rows and columns count from 0.
#pragma once

#include "platform/pc/video_memory.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform {

class LineDisplay : public ScrollObserver, public ChangeObserver {
  public:
    // utf8: the terminal takes UTF-8; otherwise ASCII look-alikes stand in for the other glyphs.
    // adds_carriage_return: the terminal's output modes turn each LF into CR LF.
    LineDisplay(VideoMemory& video, int fd, bool utf8, bool adds_carriage_return = false);

    void row_scrolled_off(const Cell* row, int width) override;
    void rows_blanking(int top, int bottom) override;
    // Notes the row the cursor is on, for the order of the rows, and keeps the current line as it
    // stood when the cursor leaves it: three comparisons a change.
    void video_changed() override {
        const int row = video_.cursor_row(video_.visual_page());
        if (row != visited_row_) note_visit(row);
        if (line_row_ < 0) return;
        const bool away = row != line_row_;
        if (away && !cursor_left_line_) line_when_left_ = shown_row(line_row_);
        cursor_left_line_ = away;
    }
    // Writes what changed up to the cursor; done before each key wait.
    void present();
    // Ends the line being written and writes the rows of the final screen; nothing is written after.
    void write_final_screen();

  private:
    using Row = std::array<std::uint8_t, kMaxColumns>;

    Row shown_row(int row) const;
    static Row row_of(const Cell* cells, int width);
    int text_length(const Row& row) const;
    void write_cells(const Row& row, int from, int to);
    void move_to(const Row& row, int column);
    void update_line(const Row& row, int cursor);
    void new_line();
    void write_whole_line(const Row& row);
    void finish_current_line(const Row& now);
    bool has_new_text(int row) const;
    void write_new_rows(int except_row);
    void note_visit(int row);
    void flush();

    VideoMemory& video_;
    int fd_;
    std::string line_end_;
    std::array<std::string, 256> glyph_text_;
    std::array<Row, kRows> written_{}; // each row as last written (blank before it ever is)
    int line_row_ = -1;                // the row the terminal's current line shows, -1 for none
    Row line_{};                       // what the current line shows
    int column_ = 0;                   // where the terminal's cursor is on it
    bool cursor_left_line_ = false;
    Row line_when_left_{};
    int visited_row_ = -1;                     // the row the cursor was on at the last change
    std::uint64_t visits_ = 0;                 // counts the cursor's moves from row to row
    std::array<std::uint64_t, kRows> visit_{}; // each row's last visit, 0 for none
    bool dead_ = false;
    std::string out_;
};

} // namespace platform
