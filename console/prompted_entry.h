// Prompted entry: the prompt, the line editor on the rows after it until Enter, one text item taken
// from the typed line, and "?Redo from start" when the line is not well formed. Rows and columns count
// from 1, as the text screen counts them.
#pragma once

#include "console/item_buffer.h"
#include "console/text_screen.h"
#include "platform/pc/keyboard.h"
#include "values/string_area.h"

#include <cstdint>
#include <optional>
#include <string>

namespace console {

struct EntryOptions {
    bool question_mark = false; // "?" and a blank after the prompt
    bool stay_on_line = false;  // no new line after Enter
};

class PromptedEntry {
  public:
    PromptedEntry(TextScreen& screen, platform::KeyboardServices& keyboard, values::StringArea& area,
                  ItemBuffer& buffer);

    // Returns a temporary text (or the shared empty value). The break key shows "*Break*" and throws
    // control::BreakKey; a request to end at the key wait throws control::Termination.
    values::TextDescriptor enter_text(values::TextDescriptor prompt, EntryOptions options);
    void edit_line();

    bool insert_mode() const { return insert_mode_; }
    std::uint8_t length() const { return length_; }
    std::uint8_t index() const { return index_; }

  private:
    struct Position {
        int row = 1;
        int column = 1;
    };
    struct KeyAction {
        std::uint8_t code;
        bool insert_off; // the key switches insert mode off before its action
        void (PromptedEntry::*action)();
    };
    static const KeyAction* find_action(std::uint8_t code);

    bool edit_attempt(const std::string& prompt, EntryOptions options, values::TextDescriptor& item);
    std::optional<std::uint8_t> next_key();
    std::optional<platform::KeyStroke> wait_for_key();
    void take_key(std::uint8_t code);
    void refuse();
    void save_position();
    void back_to_saved();
    Position cursor() const { return {screen_.row(), screen_.column()}; }

    void enter_char(std::uint8_t c);
    void insert_char(std::uint8_t c);
    void delete_at_index();
    void key_enter();
    void key_escape();
    void key_break();
    void key_left();
    void key_right();
    void key_end();
    void key_erase_to_end();
    void key_insert();
    void key_backspace();
    void key_delete();
    void key_tab();

    TextScreen& screen_;
    platform::KeyboardServices& keyboard_;
    values::StringArea& area_;
    ItemBuffer& buffer_;
    bool insert_mode_ = false;
    std::uint8_t length_ = 0;
    std::uint8_t index_ = 0;
    int field_column_ = 1; // the field start's row is the screen's, since it moves with scrolling
    int saved_column_ = 1;
    Position end_;
    bool editing_ = false;
    std::string feed_; // the rest of a function key's text being fed as if typed
};

} // namespace console
