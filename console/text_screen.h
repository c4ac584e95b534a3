// The text screen: the layer's own model of the display (mode, width, cursor, colours, attributes,
// the key line on row 25), printing through put_char, scrolling of rows 1-24, and the display modes,
// width, key line and screen start-up and end. Rows count from 1 to 25 and columns from 1 to the
// width here; the video services below count from 0.
#pragma once

#include "console/arguments.h"
#include "console/tones.h"
#include "platform/pc/services.h"
#include "values/string_area.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace console {

enum class KeyLine { Off, On, List };

struct ScreenState {
    std::uint8_t start_mode = 2;
    std::uint8_t mode = 2;
    std::uint8_t active_page = 0;
    std::uint8_t visual_page = 0;
    std::uint8_t width = 80;
    std::uint8_t cursor_row = 1;
    std::uint8_t cursor_column = 1;
    std::uint8_t cursor_visible = 0;
    std::uint8_t cursor_start = 6;
    std::uint8_t cursor_stop = 7;
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    std::uint8_t border = 0;
    std::uint8_t print_attribute = 7;
    std::uint8_t clear_attribute = 7;
    bool key_line = false;
    std::uint8_t screen_arguments[4] = {0, 0, 0, 0};
    std::uint8_t palette = 0; // graphics modes 4 and 5 only
    bool operator==(const ScreenState&) const = default;
};

// The line editor's remembered rows, which move up with the text when the screen scrolls.
struct EditorRows {
    std::uint8_t field_start_row = 0;
    std::uint8_t saved_row = 0;
};

inline constexpr int kFunctionKeys = 10;

class TextScreen {
  public:
    TextScreen(platform::Services& services, values::StringArea& area, Tones& tones);
    ~TextScreen();
    TextScreen(const TextScreen&) = delete;
    TextScreen& operator=(const TextScreen&) = delete;

    // Start-up and end of the screen.
    void start_up();
    void end(bool normal_end);

    void clear_screen();
    // Row, column, visible, start line, stop line. A row and column alone, as the marquee gives them at
    // every step, change nothing else; every refusal of these two is error::kIllegalFunctionCall, whichever
    // check makes it, so they have a call of their own.
    void set_cursor(const Arguments& args);
    void set_cursor(int row, int column);
    // Foreground, background, border. A foreground alone, the marquee's three calls per step, has a call
    // of its own, inline in the text modes; a refusal of it is error::kIllegalFunctionCall either way.
    void set_color(const Arguments& args);
    void set_color(int foreground);
    // The screen knows no formatted printing, so plain printing needs no selection of its own; only
    // the current channel goes back to the console.
    void select_screen_output() {
        if (output_listener_) output_listener_();
    }
    void print_text(values::TextDescriptor text); // a temporary text is released after printing
    void print_line(values::TextDescriptor text);
    // The same for bytes that are no text of the area's: a piece passed through it (the marquee's).
    void print_text(std::span<const std::uint8_t> bytes) { print_bytes(bytes); }
    void print_line(std::span<const std::uint8_t> bytes);
    // A row drawn at once: the cursor set to (row, 1), then the codes before mark (counted from 1), the
    // code at mark and the codes after it printed, each after a colour given as a foreground alone
    // (plain, marked, plain), the last as a line. The same cells, cursor and colours, without the
    // three pieces; only where none of those steps could fail, scroll or meet a code that is no glyph.
    bool marks_row_directly(int row, std::span<const std::uint8_t> codes, int plain, int marked) const;
    void show_marked_row(int row, std::span<const std::uint8_t> codes, std::size_t mark, int plain,
                         int marked);
    // The third ending: prints the text, then advances to the next print zone of 14 columns.
    void print_to_zone(values::TextDescriptor text);
    void put_char(std::uint8_t code);
    void new_line();
    // The screen's device level: carriage return makes a new line, tab blanks to the next multiple of
    // 8, every other code goes to put_char. Also the screen device's write_byte for "SCRN:".
    void device_write(std::uint8_t code);
    void device_write(std::string_view text);

    void set_screen_mode(const Arguments& args); // mode, colour burst, active page, visual page
    void set_width(int width);
    void set_key_line(KeyLine key_line);
    void sound_tone(std::uint16_t frequency, std::uint16_t duration);

    // Shows or hides the hardware cursor with the stored shape (the line editor's key wait); with
    // insert_shape the first scan line is 4.
    void show_cursor(bool visible, bool insert_shape = false);
    // Moves the cursor to a position on the screen (the line editor's returns to a remembered place).
    void move_cursor(int row, int column);
    // A carriage return, then "*Break*", through the device level.
    void show_break_message();
    // Tells the display that the program works on without changing the screen, so that what was drawn
    // just before still reaches it.
    void idle() {
        area_.check_nothing_waits();
        services_.video.idle();
    }

    // The function keys' texts (key 1 to 10), shown on the key line and fed to the line editor as if
    // typed. No key has a text unless one is given.
    void set_key_text(int key, std::string_view text);
    std::string_view key_text(int key) const;

    // Printing on the screen makes the console the target again; whoever keeps the current channel
    // is told through this.
    void set_screen_output_listener(std::function<void()> listener) {
        output_listener_ = std::move(listener);
    }

    const ScreenState& state() const { return state_; }
    int row() const { return state_.cursor_row; }
    int column() const { return state_.cursor_column; }
    int width() const { return state_.width; }
    EditorRows& editor_rows() { return editor_rows_; }
    Tones& tones() { return tones_; }

  private:
    static constexpr int kScrollRows = 24;
    static constexpr int kKeyLineRow = 25;
    void send_cursor();
    void set_cursor_general(const Arguments& args);
    void set_color_general(const Arguments& args);
    [[noreturn]] static void refuse_position(); // error::kIllegalFunctionCall
    // All three checked.
    void apply_colors(int foreground, int background, int border);
    static std::uint8_t attribute_of(int foreground, int background) {
        return static_cast<std::uint8_t>((foreground & 15) + 16 * (background & 7) +
                                         ((foreground & 16) ? 128 : 0));
    }
    void show_glyph(std::uint8_t code);
    void column_right();
    // Printing with the fit rule. Inline for the common case, codes that are shown, each before the
    // last column of the row: the same write of the cell and move of the cursor that show_glyph
    // makes, given to the video services as one run. The rest, from the first code that needs more,
    // goes the general way.
    void print_bytes(std::span<const std::uint8_t> bytes);
    std::size_t show_run(const std::uint8_t* codes, std::size_t n);
    void print_rest(std::span<const std::uint8_t> rest);
    void redraw_key_line();
    void draw_key_labels();
    void list_keys();
    void change_mode(std::uint8_t mode, bool reset_colours);
    // Scrolling and clearing act on the page the display services show; in text modes other than 7
    // the page start is pointed at the active page around them.
    void on_active_page(const std::function<void()>& action);
    std::uint16_t page_bytes() const { return state_.width == 40 ? 2048 : 4096; }

    platform::Services& services_;
    values::StringArea& area_;
    Tones& tones_;
    ScreenState state_;
    EditorRows editor_rows_;
    std::array<std::string, kFunctionKeys> key_texts_;
    std::function<void()> output_listener_;
    std::uint16_t start_equipment_ = 0;
    std::uint16_t start_equipment2_ = 0;
    // The last row drawn at once, and the video services' version right after: while that version
    // holds, nothing has changed the shown cells since, and a row of the same codes need only move
    // its mark.
    struct MarkedRow {
        bool valid = false;
        std::uint64_t version = 0;
        std::uint8_t page = 0;
        int row = 0;
        std::size_t mark = 0;
        std::uint8_t plain = 0; // attributes
        std::uint8_t marked = 0;
        std::size_t length = 0;
        std::array<std::uint8_t, platform::kMaxColumns> codes{};
        std::array<platform::Cell, platform::kMaxColumns> cells{}; // as stored, the mark included
    };
    bool same_codes(std::span<const std::uint8_t> codes) const;
    static bool all_glyphs(std::span<const std::uint8_t> codes);
    MarkedRow marked_row_;
};

namespace detail {
// Whether n bytes are alike; the marquee's 16 are compared as two overlapping words, without a call.
inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    if (n < 8 || n > 16) return std::memcmp(a, b, n) == 0;
    std::uint64_t a_front, b_front, a_back, b_back;
    std::memcpy(&a_front, a, 8);
    std::memcpy(&b_front, b, 8);
    std::memcpy(&a_back, a + n - 8, 8);
    std::memcpy(&b_back, b + n - 8, 8);
    return ((a_front ^ b_front) | (a_back ^ b_back)) == 0;
}
} // namespace detail

// The inline bodies: the marquee sets the cursor, sets the colour and prints at every step of the sort.

// The row ends before the last column and above the rows that scroll, so the three pieces' runs of
// glyphs each end where the next begins and the line end only moves the cursor down.
inline bool TextScreen::marks_row_directly(int row, std::span<const std::uint8_t> codes, int plain,
                                           int marked) const {
    const bool colours = state_.mode != 4 && state_.mode != 5 && state_.mode != 6 && state_.background < 16 &&
                         state_.border < 16 && plain >= 0 && plain < 32 && marked >= 0 && marked < 32;
    const bool cursor = row >= 1 && row < kScrollRows && state_.cursor_start < 32 &&
                        state_.cursor_stop < 32 && state_.active_page < platform::kPages;
    area_.check_nothing_waits();
    if (!colours || !cursor || codes.empty() || codes.size() >= state_.width) return false;
    return same_codes(codes) || all_glyphs(codes); // the same codes are glyphs, as found before
}

inline bool TextScreen::same_codes(std::span<const std::uint8_t> codes) const {
    return marked_row_.valid && codes.size() == marked_row_.length &&
           detail::same_bytes(codes.data(), marked_row_.codes.data(), codes.size());
}

inline void TextScreen::set_cursor(const Arguments& args) {
    if (args.size() == 2 && args[0] && args[1]) {
        set_cursor(*args[0], *args[1]);
        return;
    }
    set_cursor_general(args);
}

inline void TextScreen::set_cursor(int row, int column) {
    area_.check_nothing_waits();
    const int last_row = state_.key_line ? kScrollRows : kKeyLineRow;
    if (row < 1 || row > last_row || column < 1 || column > state_.width || state_.cursor_start >= 32 ||
        state_.cursor_stop >= 32)
        refuse_position();
    move_cursor(row, column);
}

inline void TextScreen::set_color(const Arguments& args) {
    if (args.size() == 1 && args[0]) {
        set_color(*args[0]);
        return;
    }
    set_color_general(args);
}

inline void TextScreen::set_color(int foreground) {
    if (state_.mode == 4 || state_.mode == 5 || state_.mode == 6) {
        set_color_general(Arguments{foreground});
        return;
    }
    if (foreground < 0 || foreground >= 32 || state_.background >= 16 || state_.border >= 16)
        refuse_position();
    apply_colors(foreground, state_.background, state_.border);
}

inline void TextScreen::print_line(std::span<const std::uint8_t> bytes) {
    print_text(bytes);
    new_line(); // what the device level makes of the line end
}

inline void TextScreen::move_cursor(int row, int column) {
    assert(row >= 1 && row <= kKeyLineRow && "cursor row outside the screen");
    assert(column >= 1 && column <= state_.width && "cursor column outside the row");
    state_.cursor_row = static_cast<std::uint8_t>(row);
    state_.cursor_column = static_cast<std::uint8_t>(column);
    send_cursor();
}

inline void TextScreen::send_cursor() {
    services_.video.set_cursor_position(state_.active_page, static_cast<std::uint8_t>(state_.cursor_row - 1),
                                        static_cast<std::uint8_t>(state_.cursor_column - 1));
}

inline void TextScreen::apply_colors(int foreground, int background, int border) {
    state_.foreground = static_cast<std::uint8_t>(foreground);
    state_.background = static_cast<std::uint8_t>(background);
    state_.border = static_cast<std::uint8_t>(border);
    state_.print_attribute = attribute_of(foreground, background);
    state_.clear_attribute = state_.print_attribute;
    services_.video.set_border(static_cast<std::uint8_t>(border + ((background & 8) ? 16 : 0)));
}

inline void TextScreen::print_bytes(std::span<const std::uint8_t> bytes) {
    assert(bytes.size() <= 255 && "a text holds at most 255 bytes");
    const std::size_t n = std::min<std::size_t>(bytes.size(), 255);
    const int room = state_.width - (state_.cursor_column - 1);
    if (state_.cursor_column != 1 && static_cast<int>(n) > room) new_line();
    // Nothing that only shows glyphs touches the string area, so the run reads the text in place.
    const std::size_t shown = show_run(bytes.data(), n);
    if (shown < n) print_rest(bytes.subspan(shown, n - shown));
}

inline std::size_t TextScreen::show_run(const std::uint8_t* codes, std::size_t n) {
    const std::uint8_t page = state_.active_page;
    if (page >= platform::kPages) return 0; // the general way, which the video services refuse alike
    const std::uint8_t column = state_.cursor_column;
    // Each shown code moves the cursor right, so the run ends before the column reaches the width.
    const std::size_t fits = column < state_.width ? static_cast<std::size_t>(state_.width - column) : 0;
    const std::size_t limit = std::min(n, fits);
    // Codes above 29 are shown; the run ends at the first other one.
    const std::size_t i = services_.video.write_glyph_run(page, codes, limit, state_.print_attribute,
                                                          static_cast<std::uint8_t>(state_.cursor_row - 1),
                                                          static_cast<std::uint8_t>(column - 1), 30);
    state_.cursor_column = static_cast<std::uint8_t>(column + i);
    return i;
}

} // namespace console
