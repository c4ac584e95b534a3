// The text screen: the layer's own model of the display (mode, width, cursor, colours, attributes,
// the key line on row 25), printing through put_char, scrolling of rows 1-24, and the display modes,
// width, key line and screen start-up and end. Rows count from 1 to 25 and columns from 1 to the
// width here; the video services below count from 0.
#pragma once

#include "console/arguments.h"
#include "console/tones.h"
#include "platform/services.h"
#include "values/string_area.h"

#include <cstdint>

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
};

// The line editor's remembered rows, which move up with the text when the screen scrolls.
struct EditorRows {
    std::uint8_t field_start_row = 0;
    std::uint8_t saved_row = 0;
};

class TextScreen {
  public:
    TextScreen(platform::Services& services, values::StringArea& area, Tones& tones);

    // Start-up and end of the screen.
    void start_up();
    void end(bool normal_end);

    void clear_screen();
    void set_cursor(const Arguments& args);  // row, column, visible, start line, stop line
    void set_color(const Arguments& args);   // foreground, background, border
    void select_screen_output();
    void print_text(values::TextDescriptor text);  // a temporary text is released after printing
    void print_line(values::TextDescriptor text);
    void put_char(std::uint8_t code);
    void new_line();
    // The screen's device level: carriage return makes a new line, tab blanks to the next multiple of
    // 8, every other code goes to put_char. Also the screen device's write_byte for "SCRN:".
    void device_write(std::uint8_t code);

    void set_screen_mode(const Arguments& args);  // mode, colour burst, active page, visual page
    void set_width(int width);
    void set_key_line(KeyLine key_line);
    void sound_tone(std::uint16_t frequency, std::uint16_t duration);

    // Shows or hides the hardware cursor with the stored shape (the line editor's key wait); with
    // insert_shape the first scan line is 4.
    void show_cursor(bool visible, bool insert_shape = false);

    const ScreenState& state() const { return state_; }
    int row() const { return state_.cursor_row; }
    int column() const { return state_.cursor_column; }
    int width() const { return state_.width; }
    EditorRows& editor_rows() { return editor_rows_; }

  private:
    platform::Services& services_;
    values::StringArea& area_;
    Tones& tones_;
    ScreenState state_;
    EditorRows editor_rows_;
};

} // namespace console
