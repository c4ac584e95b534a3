// Prompted entry: the prompt, the line editor on the rows after it until Enter, one text item taken
// from the typed line, and "?Redo from start" when the line is not well formed. Rows and columns count
// from 1, as the text screen counts them.
#pragma once

#include "console/item_buffer.h"
#include "console/text_screen.h"
#include "platform/keyboard.h"
#include "values/string_area.h"

#include <cstdint>

namespace console {

struct EntryOptions {
    bool question_mark = false;  // "?" and a blank after the prompt
    bool stay_on_line = false;   // no new line after Enter
};

class PromptedEntry {
  public:
    PromptedEntry(TextScreen& screen, platform::KeyboardServices& keyboard, values::StringArea& area,
                  ItemBuffer& buffer);

    // Returns a temporary text (or the shared empty value). The break key shows "*Break*" and throws
    // control::BreakKey; a termination signal at the key wait throws control::Termination.
    values::TextDescriptor enter_text(values::TextDescriptor prompt, EntryOptions options);
    void edit_line();

    bool insert_mode() const { return insert_mode_; }
    std::uint8_t length() const { return length_; }

  private:
    TextScreen& screen_;
    platform::KeyboardServices& keyboard_;
    values::StringArea& area_;
    ItemBuffer& buffer_;
    bool insert_mode_ = false;
    std::uint8_t length_ = 0;
    std::uint8_t index_ = 0;
};

} // namespace console
