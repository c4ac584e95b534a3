// The text screen: the layer's own model of the display (mode, width, cursor, colours, attributes,
// the key line on row 25), printing through put_char, scrolling of rows 1-24, and the display modes,
// width, key line and screen start-up and end. Rows count from 1 to 25 and columns from 1 to the
// width here; the video services below count from 0.
#pragma once

#include "console/arguments.h"
#include "console/tones.h"
#include "platform/services.h"
#include "values/string_area.h"

#include <array>
#include <cstdint>
#include <functional>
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
    void set_cursor(const Arguments& args); // row, column, visible, start line, stop line
    void set_color(const Arguments& args);  // foreground, background, border
    void select_screen_output();
    void print_text(values::TextDescriptor text); // a temporary text is released after printing
    void print_line(values::TextDescriptor text);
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
    void send_cursor();
    void apply_colors(int foreground, int background, int border); // all three checked
    void show_glyph(std::uint8_t code);
    void column_right();
    void print_bytes(values::TextDescriptor text);
    std::size_t show_run(const std::uint8_t* codes, std::size_t n);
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
};

} // namespace console
