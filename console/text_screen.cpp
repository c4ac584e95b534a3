// The screen model, the cursor, colours, clearing and printing. Rows and columns count from 1 here and
// from 0 at the video services; every change reaches the display through those services.
#include "console/text_screen.h"

#include "control/failure.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

namespace console {
namespace {
constexpr std::uint8_t kCursorHidden = 0x20; // first scan line bit that hides the cursor
constexpr int kZone = 14;
} // namespace

TextScreen::TextScreen(platform::Services& services, values::StringArea& area, Tones& tones)
    : services_(services), area_(area), tones_(tones) {
    tones_.set_break_message([this] { show_break_message(); });
}

TextScreen::~TextScreen() {
    tones_.set_break_message(nullptr);
}

void TextScreen::on_active_page(const std::function<void()>& action) {
    const bool paged = state_.mode <= 3;
    if (paged) services_.video.set_page_start(static_cast<std::uint16_t>(state_.active_page * page_bytes()));
    action();
    if (paged) services_.video.set_page_start(static_cast<std::uint16_t>(state_.visual_page * page_bytes()));
}

void TextScreen::clear_screen() {
    area_.check_nothing_waits();
    on_active_page([this] {
        services_.video.scroll_up(0, state_.clear_attribute, 0, 0, kKeyLineRow - 1,
                                  static_cast<std::uint8_t>(state_.width - 1));
    });
    redraw_key_line();
    move_cursor(1, 1);
}

void TextScreen::refuse_position() {
    control::raise_error(control::error::kIllegalFunctionCall);
}

void TextScreen::set_cursor_general(const Arguments& args) {
    ArgumentValues v = fill_arguments(args, {state_.cursor_row, state_.cursor_column, state_.cursor_visible,
                                             state_.cursor_start, state_.cursor_stop});
    const int last_row = state_.key_line ? kScrollRows : kKeyLineRow;
    if (v[0] < 1 || v[0] > last_row || v[1] < 1 || v[1] > state_.width || v[3] >= 32)
        control::raise_error(control::error::kIllegalFunctionCall);
    if (args.size() == 4) v[4] = v[3]; // a start line given last is also the stop line
    if (v[4] >= 32) control::raise_error(control::error::kIllegalFunctionCall);

    state_.cursor_visible = static_cast<std::uint8_t>(v[2]);
    state_.cursor_start = static_cast<std::uint8_t>(v[3]);
    state_.cursor_stop = static_cast<std::uint8_t>(v[4]);
    if (args.size() >= 3) show_cursor(state_.cursor_visible != 0);
    move_cursor(v[0], v[1]);
}

void TextScreen::set_color_general(const Arguments& args) {
    if (state_.mode == 6) control::raise_error(control::error::kIllegalFunctionCall);
    if (state_.mode == 4 || state_.mode == 5) {
        // Graphics: the background colour and the palette.
        const ArgumentValues v = fill_arguments(args, {state_.background, state_.palette});
        if (v[0] >= 16) control::raise_error(control::error::kIllegalFunctionCall);
        state_.background = static_cast<std::uint8_t>(v[0]);
        state_.palette = static_cast<std::uint8_t>(v[1] & 1);
        services_.video.set_border(state_.background);
        return;
    }
    const ArgumentValues v = fill_arguments(args, {state_.foreground, state_.background, state_.border});
    if (v[0] >= 32 || v[1] >= 16 || v[2] >= 16) control::raise_error(control::error::kIllegalFunctionCall);
    apply_colors(v[0], v[1], v[2]);
}

// The rest from a copy on the stack: the device level may act on the screen in other ways, and
// printing must not allocate, since the marquee prints three pieces per step of the sort.
void TextScreen::print_rest(std::span<const std::uint8_t> rest) {
    std::array<std::uint8_t, 255> copy;
    std::copy(rest.begin(), rest.end(), copy.begin());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Codes above 29 are neither obeyed by the device level nor by put_char: they are shown.
        if (copy[i] > 29) {
            show_glyph(copy[i]);
        } else {
            device_write(copy[i]);
        }
    }
}

void TextScreen::print_text(values::TextDescriptor text) {
    print_bytes(area_.bytes(text));
    area_.release_temporary(text);
}

void TextScreen::print_line(values::TextDescriptor text) {
    print_text(text);
    device_write(13);
}

void TextScreen::print_to_zone(values::TextDescriptor text) {
    print_text(text);
    const int blanks = kZone - (state_.cursor_column - 1) % kZone;
    const int room = state_.width - (state_.cursor_column - 1);
    if (state_.cursor_column != 1 && blanks + kZone > room) {
        new_line();
        return;
    }
    for (int i = 0; i < blanks; ++i)
        put_char(' ');
}

void TextScreen::show_glyph(std::uint8_t code) {
    services_.video.write_char_attr(state_.active_page, code, state_.print_attribute, 1);
    column_right();
}

void TextScreen::column_right() {
    if (state_.cursor_column >= state_.width) {
        new_line();
        return;
    }
    ++state_.cursor_column;
    send_cursor();
}

void TextScreen::put_char(std::uint8_t code) {
    switch (code) {
    case 7:
        sound_tone(800, 128);
        return;
    case 28:
        column_right();
        return;
    case 29:
        if (state_.cursor_column > 1) {
            --state_.cursor_column;
        } else if (state_.cursor_row > 1) {
            --state_.cursor_row;
            state_.cursor_column = state_.width;
        }
        send_cursor();
        return;
    case 13:
    case 10:
        new_line();
        return;
    case 12:
        clear_screen();
        return;
    default:
        show_glyph(code);
    }
}

bool TextScreen::all_glyphs(std::span<const std::uint8_t> codes) {
    unsigned below_glyphs = 0;
    for (const std::uint8_t code : codes)
        below_glyphs |= code < 30 ? 1u : 0u;
    return below_glyphs == 0;
}

// The row's cells are kept as last stored. Over the same codes, on the shown page, with nothing
// changed since the last such row, the row already shows them but for the marks, so only the cells
// from the old mark to the new one are stored. The cursor stays on the row while the cells are
// stored, as the prints leave it, and the line end then moves it down a row, which does not scroll
// here: a display that follows the cursor sees it leave the row when the row is complete. The border
// is sent only when the colours change it.
void TextScreen::show_marked_row(int row, std::span<const std::uint8_t> codes, std::size_t mark, int plain,
                                 int marked) {
    area_.check_nothing_waits();
    assert(marks_row_directly(row, codes, plain, marked) && "the row can be drawn at once");
    assert(mark >= 1 && mark <= codes.size() && "the mark lies on the codes");
    const std::uint8_t page = state_.active_page;
    platform::VideoMemory& video = services_.video;
    const std::uint8_t plain_attribute = attribute_of(plain, state_.background);
    const std::uint8_t marked_attribute = attribute_of(marked, state_.background);
    MarkedRow& last = marked_row_;
    const bool only_marks = video.version() == last.version && page == video.visual_page() &&
                            last.page == page && last.row == row && last.plain == plain_attribute &&
                            last.marked == marked_attribute && same_codes(codes);
    state_.foreground = static_cast<std::uint8_t>(plain);
    state_.print_attribute = plain_attribute;
    state_.clear_attribute = plain_attribute;
    const auto border = static_cast<std::uint8_t>(state_.border + ((state_.background & 8) ? 16 : 0));
    if (video.border() != border) video.set_border(border);
    select_screen_output();
    std::size_t from = 0;
    std::size_t to = codes.size();
    if (only_marks) {
        last.cells[last.mark - 1].attr = plain_attribute;
        from = std::min(last.mark, mark) - 1;
        to = std::max(last.mark, mark);
    } else {
        for (std::size_t i = 0; i < codes.size(); ++i)
            last.cells[i] = platform::Cell{codes[i], plain_attribute};
        last.valid = true;
        last.page = page;
        last.row = row;
        last.plain = plain_attribute;
        last.marked = marked_attribute;
        last.length = codes.size();
        std::copy(codes.begin(), codes.end(), last.codes.begin());
    }
    last.cells[mark - 1].attr = marked_attribute;
    [[maybe_unused]] const bool stored =
        video.store_cells(page, static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(from),
                          last.cells.data() + from, to - from, static_cast<std::uint8_t>(mark - 1));
    assert(stored && "the row lies on the page");
    state_.cursor_row = static_cast<std::uint8_t>(row + 1);
    state_.cursor_column = 1;
    send_cursor();
    last.mark = mark;
    last.version = video.version();
}

void TextScreen::new_line() {
    area_.check_nothing_waits();
    state_.cursor_column = 1;
    if (state_.cursor_row < kScrollRows) {
        ++state_.cursor_row;
    } else {
        on_active_page([this] {
            services_.video.scroll_up(1, state_.clear_attribute, 0, 0, kScrollRows - 1,
                                      static_cast<std::uint8_t>(state_.width - 1));
        });
        state_.cursor_row = kScrollRows;
        // The field being edited moved up with the text, unless it was already on the top row.
        if (editor_rows_.field_start_row >= 2) {
            --editor_rows_.field_start_row;
            if (editor_rows_.saved_row > 1) --editor_rows_.saved_row;
        }
    }
    send_cursor();
}

void TextScreen::device_write(std::uint8_t code) {
    area_.check_nothing_waits();
    if (code == 13) {
        new_line();
    } else if (code == 9) {
        do {
            put_char(' ');
        } while ((state_.cursor_column - 1) % 8 != 0);
    } else {
        put_char(code);
    }
}

void TextScreen::device_write(std::string_view text) {
    for (char c : text)
        device_write(static_cast<std::uint8_t>(c));
}

void TextScreen::show_cursor(bool visible, bool insert_shape) {
    std::uint8_t start = insert_shape ? 4 : state_.cursor_start;
    if (!visible) start = static_cast<std::uint8_t>(state_.cursor_start | kCursorHidden);
    services_.video.set_cursor_type(start, state_.cursor_stop);
}

void TextScreen::show_break_message() {
    device_write(13);
    device_write("*Break*");
}

void TextScreen::set_key_text(int key, std::string_view text) {
    assert(key >= 1 && key <= kFunctionKeys && "function keys are numbered 1 to 10");
    key_texts_[key - 1] = std::string(text);
    if (state_.key_line) redraw_key_line();
}

std::string_view TextScreen::key_text(int key) const {
    assert(key >= 1 && key <= kFunctionKeys && "function keys are numbered 1 to 10");
    return key_texts_[key - 1];
}

} // namespace console
