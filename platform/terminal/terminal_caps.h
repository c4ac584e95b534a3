// What the display needs of the terminal's description (terminfo): the strings that move the cursor,
// clear, set attributes and colours, show or hide the cursor and draw lines, and the margin flags, each
// ready to send. Rows and columns count from 0, as terminfo counts them.
#pragma once

#include "platform/pc/built_roads.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How a cursor move is made: the general way formats the description's string through the terminfo
// library at every move; the short road formats the ANSI move that nearly every description has
// ("\033[%i%p1%d;%p2%dH", no padding) itself, the same bytes. A build with the short roads off takes
// the general way always.
enum class CursorMoving : std::uint8_t { ThroughTheLibrary, AnsiByHand };
inline constexpr CursorMoving kCursorMoving =
    built_way(CursorMoving::ThroughTheLibrary, CursorMoving::AnsiByHand);
// The moves made by the short road, counted.
std::uint64_t ansi_moves_by_hand();

// The description the key decoder reads when TERM names none that is installed: nearly every terminal
// in use today sends xterm's keys.
inline constexpr const char* kFallbackTerminal = "xterm";

// Loads the description of the terminal on fd, the one named by TERM, else kFallbackTerminal's, unless
// one is loaded already; false when none loads. It stays loaded for the rest of the run: padding depends
// on its flags and the terminal's speed.
bool load_terminal_description(int fd);
// Appends a capability string as the terminal takes it: the terminal library's tputs honours its
// padding marks ($<5>) or drops them, so that none reaches the terminal as text. lines_affected scales
// padding given per line.
void append_capability(std::string& out, const std::string& capability, int lines_affected = 1);
// The named string capability of the loaded description (see TerminalCaps::load), ready to send;
// empty when the description lacks it or none is loaded.
std::string capability_bytes(const char* name);

// The strings other than the parametrised ones hold the bytes to send, padding already done.
struct TerminalCaps {
    std::string move_cursor; // parametrised by row and column
    bool ansi_move = false;  // move_cursor is the ANSI move, which the short road formats
    std::string clear_all;
    std::string attributes_off;
    std::string bold;
    std::string blink;
    std::string reverse;
    std::string foreground; // parametrised by colour
    std::string background;
    bool pc_colour_order = false; // the colour strings count colours as the PC does (blue = 1)
    int colours = 0;
    std::string hide_cursor;
    std::string show_cursor;
    std::string emphasise_cursor;
    std::string line_drawing_on;
    std::string line_drawing_off;
    std::string line_drawing_enable;
    std::string line_drawing_letters; // pairs: the VT100 letter, then what this terminal takes for it
    std::string ring;                 // the bell
    std::string keypad_on;            // the keypad in its application mode, its Enter a sequence
    std::string keypad_off;
    bool auto_margins = false;
    bool margin_glitch = false; // the cursor waits in the last column instead of wrapping at once

    // The description TERM names (the library's current one when it was loaded for TERM, else the one
    // loaded now); none when it cannot address the cursor. The description stays loaded for the rest
    // of the run: padding depends on its flags and the terminal's speed. When TERM is unset or names
    // no installed description, a plain ANSI terminal's strings, and a host report that says so.
    static std::optional<TerminalCaps> load(int fd);
    // What a terminal takes that follows ANSI (ECMA-48) and no more: cursor addressing, clearing, the
    // attributes and eight colours, the cursor hidden and shown; no line drawing, no keypad mode,
    // automatic margins without the wait in the last column.
    static TerminalCaps plain_ansi();

    std::string cursor_to(int row, int column, CursorMoving moving = kCursorMoving) const;
    std::string colour(const std::string& capability, int colour) const;
    // The terminal's letter for a VT100 line-drawing letter, or 0 when it has none.
    char line_drawing(char vt100_letter) const;
};

} // namespace platform
