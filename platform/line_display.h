// The display of a terminal that cannot place its cursor (TERM=dumb, an editor's shell buffer): a
// transcript of lines. Before each key wait the rows that changed since the last output are written
// as lines up to the cursor's row, and that row up to the cursor, so that every prompt shows and typed
// characters echo; a change behind the cursor is redrawn with backspaces or after a carriage return.
// A line the cursor leaves (Enter typed ahead) is written as it stood then, whatever comes after.
// Rows that scroll off the top are written as they go, and at the end the final screen as in pipe
// mode. Nothing but text, CR, LF and BS is sent. Rows and columns count from 0.
#pragma once

#include "platform/video_memory.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform {

class LineDisplay : public ScrollObserver, public ChangeObserver {
  public:
    // utf8: the terminal takes UTF-8; otherwise ASCII look-alikes stand in for the other glyphs.
    LineDisplay(VideoMemory& video, int fd, bool utf8);

    void row_scrolled_off(const Cell* row, int width) override;
    // Keeps the current line as it stood when the cursor leaves it: two comparisons a change.
    void video_changed() override {
        if (line_row_ < 0) return;
        const bool away = video_.cursor_row(video_.visual_page()) != line_row_;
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
    void flush();

    VideoMemory& video_;
    int fd_;
    std::array<std::string, 256> glyph_text_;
    std::array<Row, kRows> written_{}; // each row as last written (blank before it ever is)
    int line_row_ = -1;                // the row the terminal's current line shows, -1 for none
    Row line_{};                       // what the current line shows
    int column_ = 0;                   // where the terminal's cursor is on it
    bool cursor_left_line_ = false;
    Row line_when_left_{};
    bool dead_ = false;
    std::string out_;
};

} // namespace platform
