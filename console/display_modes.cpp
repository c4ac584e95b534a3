// The display modes, the line width, the key line on row 25, tones, and the screen's start-up and end
// steps. Rows and columns count from 1 here and from 0 at the video services.
#include "console/text_screen.h"
#include "control/failure.h"

#include <vector>

namespace console {
namespace {
// One key's field: its digit, at most kLabelLength characters of text and at least one blank, 1 +
// 6 + 1 = 8.
constexpr int kKeyColumns = 8;
constexpr int kLabelLength = 6;
constexpr std::uint8_t kLabelAttribute = 112; // black on light grey

int width_of(std::uint8_t mode) {
    return (mode == 0 || mode == 1 || mode == 4 || mode == 5) ? 40 : 80;
}

// Graphics modes found at start-up become the text mode of their width.
std::uint8_t start_mode_for(std::uint8_t found) {
    switch (found) {
    case 4:
    case 5:
        return 0;
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
        return found;
    default:
        return 2; // 6, and modes beyond the table: 80-column text
    }
}
} // namespace

void TextScreen::start_up() {
    const std::uint8_t mode = start_mode_for(services_.video.get_mode());
    // Wipes everything, so the mode, width and cursor shape must be filled in after it.
    state_ = ScreenState{};
    editor_rows_ = EditorRows{};
    services_.video.set_mode(mode);
    state_.mode = mode;
    state_.start_mode = mode;
    state_.width = static_cast<std::uint8_t>(width_of(mode));
    if (mode == 7) {
        state_.cursor_start = 11;
        state_.cursor_stop = 12;
    }
    // Remembered so that end() can tell whether the equipment words were changed and put them
    // back.
    start_equipment_ = services_.low.equipment_word;
    start_equipment2_ = services_.low.equipment_word2;
    show_cursor(false);
    clear_screen();
}

void TextScreen::end(bool normal_end) {
    // Done first, while the current mode and width still hold, so that row 25 is blanked at its
    // present width.
    set_key_line(KeyLine::Off);
    const bool equipment_changed = services_.low.equipment_word != start_equipment_ ||
                                   services_.low.equipment_word2 != start_equipment2_;
    services_.low.equipment_word = start_equipment_;
    services_.low.equipment_word2 = start_equipment2_;
    // The equipment words are already restored when the mode is set. Changed equipment forces the
    // mode set even after a failure; otherwise only a normal end returns to the start mode, and
    // only when it differs.
    if (equipment_changed || (normal_end && state_.mode != state_.start_mode))
        change_mode(state_.start_mode, false);
    tones_.stop();
    const bool mono = state_.start_mode == 7;
    state_.cursor_start = mono ? 11 : 6;
    state_.cursor_stop = mono ? 12 : 7;
    state_.cursor_visible = 1;
    show_cursor(true);
}

// Mode, width and pages are stored before the key line is redrawn, because redraw_key_line draws
// state_.width columns on state_.active_page. Both pages become 0 whatever the caller had stored.
// With reset_colours false the present colours survive the change.
void TextScreen::change_mode(std::uint8_t mode, bool reset_colours) {
    if (reset_colours) {
        state_.foreground = 7;
        state_.background = 0;
        state_.border = 0;
        state_.print_attribute = 7;
        state_.clear_attribute = 7;
        services_.video.set_border(0);
    }
    state_.mode = mode;
    state_.width = static_cast<std::uint8_t>(width_of(mode));
    state_.active_page = 0;
    state_.visual_page = 0;
    services_.video.set_mode(mode);
    redraw_key_line();
    move_cursor(1, 1);
    services_.video.select_page(0);
}

void TextScreen::set_screen_mode(const Arguments& args) {
    const std::uint8_t* last = state_.screen_arguments;
    const ArgumentValues v = fill_arguments(args, {last[0], last[1], last[2], last[3]});
    const int active = v[2];
    const int visual = args.size() < 4 ? active : v[3];
    std::uint8_t mode = 0;
    if (v[0] == 0) {
        const int pages = state_.width == 80 ? 4 : 8;
        if (active >= pages || visual >= pages) control::raise_error(control::error::kIllegalFunctionCall);
        if (state_.width == 40)
            mode = v[1] != 0 ? 1 : 0;
        else
            mode = v[1] != 0 ? 3 : 2;
    } else if (v[0] <= 2) {
        if (active != 0 || visual != 0) control::raise_error(control::error::kIllegalFunctionCall);
        mode = v[0] == 2 ? 6 : (v[1] == 0 ? 4 : 5);
        // A monochrome display has no graphics: the request sets its one mode again.
        if (state_.mode == 7) mode = 7;
    } else {
        control::raise_error(control::error::kIllegalFunctionCall);
    }

    for (int i = 0; i < 4; ++i)
        state_.screen_arguments[i] = static_cast<std::uint8_t>(i == 3 ? visual : v[i]);
    state_.active_page = static_cast<std::uint8_t>(active);
    state_.visual_page = static_cast<std::uint8_t>(visual);
    if (mode == 7 && v[0] != 0) {
        change_mode(7, false);
    } else if (mode == state_.mode) {
        services_.video.select_page(state_.visual_page);
    } else {
        change_mode(mode, true);
    }
}

void TextScreen::set_width(int width) {
    if (width == state_.width) return;
    if (width != 40 && width != 80) control::raise_error(control::error::kIllegalFunctionCall);
    std::uint8_t mode = 0;
    switch (state_.mode) {
    case 7:
        return;
    case 0:
    case 1:
    case 2:
    case 3:
        mode = static_cast<std::uint8_t>(state_.mode ^ 2); // 0 and 2, 1 and 3
        break;
    default:
        // Graphics: the 80-column mode, or the 40-column one the colour burst argument chooses.
        mode = width == 80 ? 6 : (state_.screen_arguments[1] == 0 ? 4 : 5);
        break;
    }
    change_mode(mode, false);
}

void TextScreen::set_key_line(KeyLine key_line) {
    if (key_line == KeyLine::List) {
        list_keys();
        return;
    }
    const bool on = key_line == KeyLine::On;
    if (on == state_.key_line) return;
    // Stored before the redraw, which reads it to choose between labels and blanks.
    state_.key_line = on;
    redraw_key_line();
}

void TextScreen::redraw_key_line() {
    if (state_.key_line) {
        draw_key_labels();
    } else {
        services_.video.set_cursor_position(state_.active_page, kKeyLineRow - 1, 0);
        services_.video.write_char_attr(state_.active_page, 0, state_.clear_attribute, state_.width);
    }
    // Both branches moved the video cursor to row 25 without touching the screen's own position,
    // hence this call.
    send_cursor();
}

void TextScreen::draw_key_labels() {
    platform::VideoMemory& video = services_.video;
    const std::uint8_t page = state_.active_page;
    const std::uint8_t label = state_.background == 0 ? kLabelAttribute : 7;
    // 80 columns hold ten keys, 40 columns only the first five.
    for (int key = 0; key < state_.width / kKeyColumns; ++key) {
        int column = key * kKeyColumns;
        // Positions the cursor before each write and advances column itself, so consecutive calls
        // lay their cells side by side.
        auto write = [&](std::uint8_t code, std::uint8_t attribute, std::uint16_t count) {
            video.set_cursor_position(page, kKeyLineRow - 1, static_cast<std::uint8_t>(column));
            video.write_char_attr(page, code, attribute, count);
            column += count;
        };
        // The tenth key is labelled 0: (9 + 1) % 10.
        write(static_cast<std::uint8_t>('0' + (key + 1) % 10), state_.print_attribute, 1);
        const std::string_view text = std::string_view(key_texts_[key]).substr(0, kLabelLength);
        for (char c : text)
            write(c == '\r' ? 27 : static_cast<std::uint8_t>(c), label, 1);
        // Fills the field to eight columns: a 4-character text leaves 8 - 1 - 4 = 3 blanks, a full
        // 6-character one leaves 1, so the count is never zero.
        write(' ', state_.clear_attribute, static_cast<std::uint16_t>(kKeyColumns - 1 - text.size()));
    }
}

// One line for each key: its name, then its text, control codes shown as their shapes.
void TextScreen::list_keys() {
    for (int key = 1; key <= kFunctionKeys; ++key) {
        // Built in steps: gcc 12 at -O3 warns falsely about a chained operator+ here.
        std::string name = "F";
        name += std::to_string(key);
        name += ' ';
        for (char c : name)
            show_glyph(static_cast<std::uint8_t>(c));
        // The whole text is listed here, not just the six characters of the key line. Enter
        // appears as code 27, a left arrow in the PC character set.
        for (char c : key_texts_[key - 1])
            show_glyph(c == '\r' ? 27 : static_cast<std::uint8_t>(c));
        new_line();
    }
}

void TextScreen::sound_tone(std::uint16_t frequency, std::uint16_t duration) {
    tones_.sound_tone(frequency, duration);
}

} // namespace console
