// The terminal display: draws the shown page of video memory with the terminal's own strings, only the
// cells that changed and at most once a frame while the program works; a terminal smaller than the
// screen shows a window of it that follows the cursor, never wrapped. Rows and columns count from 0.
#pragma once

#include "platform/pc/built_roads.h"
#include "platform/pc/video_memory.h"
#include "platform/terminal/terminal_caps.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// How the display makes the string it sends to change the attribute it draws with (its pen): each
// takes two calls of the terminfo library, and a screen uses a few of the 256. The general way makes
// every one at the start; the short road makes each when a cell first needs it, the same bytes. A
// build with the short roads off makes them at the start.
enum class PenMaking : std::uint8_t { AtTheStart, OnFirstUse };
inline constexpr PenMaking kPenMaking = built_way(PenMaking::AtTheStart, PenMaking::OnFirstUse);

class TerminalDisplay : public ChangeObserver {
  public:
    // utf8: the terminal takes UTF-8; otherwise line drawing and ASCII look-alikes stand in.
    TerminalDisplay(VideoMemory& video, TerminalCaps caps, int fd, bool utf8,
                    PenMaking pen_making = kPenMaking);

    void video_changed() override;
    void video_idle() override { present(false); }
    // Brings the terminal up to date; unless forced, at most once per frame.
    void present(bool force);
    // Whether a key is awaited, so that the cursor is shown as the screen layer has it; while the
    // program works or waits on the host it is hidden. Takes effect at the next update.
    void set_cursor_wanted(bool wanted);
    // The last full update (unless the terminal is gone), then attributes off, the keypad in its normal
    // mode and the cursor shown where the screen layer left it, or on the next line when that row shows
    // text; a note of the size needed and the terminal's own when part of the final screen is out of
    // view. Nothing is drawn afterwards.
    void finish(bool draw);
    void ring_bell();
    // The keypad is put in its application mode while the program runs.
    bool keypad_application() const { return !caps_.keypad_on.empty(); }
    // The bytes that reset attributes, line drawing, the cursor and the keypad: the way out of a signal
    // handler.
    std::string display_reset() const;

  private:
    enum class CursorState { Unknown, Hidden, Normal, Emphasised };

    void prepare_glyphs(bool utf8);
    void prepare_pens(PenMaking pen_making);
    std::string pen_for(std::uint8_t attr) const;
    const std::string& pen(std::uint8_t attr);
    int ansi_colour(int pc_colour) const;
    void read_size();
    void render();
    void start_full_redraw();
    void follow_cursor(int rows, int columns);
    bool shows_less(int rows, int columns) const;
    void draw_row(int row, int columns, bool every_cell);
    void draw_cell(int row, int column, Cell cell);
    void move_to(int row, int column);
    void hide_cursor_while_drawing();
    void place_cursor();
    void leave_on_a_fresh_line();
    void set_cursor_state(CursorState state);
    bool may_write() const;
    void flush();

    VideoMemory& video_;
    TerminalCaps caps_;
    int fd_;
    std::array<std::string, 256> glyph_text_;
    std::array<bool, 256> glyph_line_drawing_{};
    std::array<bool, 256> attr_hidden_{}; // drawn as blanks: no colours, and foreground as background
    std::array<std::string, 256> pen_text_;
    std::array<bool, 256> pen_made_{};
    std::array<std::array<Cell, kMaxColumns>, kRows> drawn_{};
    bool valid_ = false; // false: the next update clears the terminal and draws every cell
    bool dead_ = false;
    int drawn_width_ = 0;
    std::uint64_t drawn_version_ = 0;
    long long last_frame_ns_ = -1'000'000'000;
    unsigned changes_ = 0;
    int term_rows_ = kRows;
    int term_columns_ = kMaxColumns;
    int top_ = 0; // the screen's row and column at the terminal's top-left corner
    int left_ = 0;
    int pen_ = -1; // the attribute the terminal draws with, -1 when not known
    bool line_drawing_on_ = false;
    int cursor_row_ = -1; // where the terminal's cursor is, -1 when not known
    int cursor_column_ = -1;
    CursorState cursor_state_ = CursorState::Unknown;
    bool cursor_hidden_for_frame_ = false;
    bool cursor_wanted_ = true;
    bool cursor_wanted_drawn_ = true; // cursor_wanted_ as the terminal shows it
    std::string out_;
};

} // namespace platform
