// Keyboard entry after a prompt and its line editor. Rows and columns count from 1, as the text screen
// counts them; positions in the line count from 0.
#include "console/prompted_entry.h"

#include "console/key_wait.h"
#include "control/failure.h"
#include "platform/pc/pc_keys.h"

#include <algorithm>
#include <iterator>

namespace console {
namespace {
// One less than the buffer's 256 bytes, which leaves room for the closing zero, and the largest
// value length_ and index_ can hold.
constexpr std::uint8_t kMaxLength = 255;

struct ExtendedKey {
    std::uint8_t scan;
    std::uint8_t code;
};

// Extended keys and the codes they stand for; any other extended key is refused.
constexpr ExtendedKey kExtendedKeys[] = {
    {platform::scan::kLeft, 29},        {platform::scan::kRight, 28},   {platform::scan::kHome, 11},
    {platform::scan::kEnd, 14},         {platform::scan::kUp, 30},      {platform::scan::kDown, 31},
    {platform::scan::kInsert, 18},      {platform::scan::kDelete, 127}, {platform::scan::kCtrlLeft, 2},
    {platform::scan::kCtrlRight, 6},    {platform::scan::kCtrlEnd, 5},  {platform::scan::kCtrlHome, 12},
    {platform::scan::kCtrlPageDown, 1}, {platform::scan::kEnter, 10}, // character 0 with the Enter key's scan
                                                                      // code
};

std::optional<std::uint8_t> translate_extended(std::uint8_t scan) {
    for (const ExtendedKey& key : kExtendedKeys) {
        if (key.scan == scan) return key.code;
    }
    return std::nullopt;
}
} // namespace

PromptedEntry::PromptedEntry(TextScreen& screen, platform::KeyboardServices& keyboard,
                             values::StringArea& area, ItemBuffer& buffer)
    : screen_(screen), keyboard_(keyboard), area_(area), buffer_(buffer) {}

// Returns an entry of a static table, or null for a code without an action, which take_key then
// enters as a character. Code 1, which Ctrl-PageDown stands for, is one of those.
const PromptedEntry::KeyAction* PromptedEntry::find_action(std::uint8_t code) {
    static const KeyAction kActions[] = {
        {13, true, &PromptedEntry::key_enter},
        {27, true, &PromptedEntry::key_escape},
        {3, true, &PromptedEntry::key_break},
        {29, true, &PromptedEntry::key_left},
        {28, true, &PromptedEntry::key_right},
        {14, true, &PromptedEntry::key_end},
        {5, true, &PromptedEntry::key_erase_to_end},
        {18, false, &PromptedEntry::key_insert},
        {8, false, &PromptedEntry::key_backspace},
        {127, false, &PromptedEntry::key_delete},
        {9, false, &PromptedEntry::key_tab},
        // Ctrl-B, Ctrl-F, Ctrl-J, Ctrl-K, Ctrl-L, Ctrl-6, Ctrl-hyphen and the keys that stand for them
        {2, false, &PromptedEntry::refuse},
        {6, false, &PromptedEntry::refuse},
        {10, false, &PromptedEntry::refuse},
        {11, false, &PromptedEntry::refuse},
        {12, false, &PromptedEntry::refuse},
        {30, false, &PromptedEntry::refuse},
        {31, false, &PromptedEntry::refuse},
    };
    for (const KeyAction& entry : kActions) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

values::TextDescriptor PromptedEntry::enter_text(values::TextDescriptor prompt, EntryOptions options) {
    // The prompt is shown again at every attempt, and a failure releases every temporary, so its
    // bytes are kept here.
    const auto bytes = area_.bytes(prompt);
    const std::string text(bytes.begin(), bytes.end());
    values::TextDescriptor item;
    for (;;) {
        try {
            // The loop is left only with a well-formed item or by an exception not caught here. A
            // Failure prints "Overflow" and then goes on to the same redo message as a badly
            // formed line.
            if (edit_attempt(text, options, item)) return item;
        } catch (const control::Failure&) {
            area_.release_all_temporaries();
            screen_.device_write("Overflow");
            screen_.device_write(13);
        }
        screen_.device_write("?Redo from start");
        screen_.device_write(13);
    }
}

// Accepts a line only when blanks alone follow its first item. Typing A, B stops the item at the
// comma and fails, while "A, B" in quotes is one item. The caller's item is assigned only on
// success.
bool PromptedEntry::edit_attempt(const std::string& prompt, EntryOptions options,
                                 values::TextDescriptor& item) {
    screen_.select_screen_output();
    screen_.device_write(prompt);
    if (options.question_mark) screen_.device_write("? ");
    edit_line();
    if (!options.stay_on_line) screen_.device_write(13);
    const ParsedItem parsed = parse_text_item(area_, buffer_, 0);
    if (buffer_.bytes[skip_blanks(buffer_, parsed.next)] == 0) {
        item = parsed.text;
        return true;
    }
    // A rejected item is given back at once, so repeated attempts do not pile up temporaries.
    area_.release_temporary(parsed.text);
    return false;
}

// Starts with an empty line at the present cursor. feed_ is deliberately left alone: when a
// function key's text holds an Enter in the middle, the characters after it go into the next line
// edited.
void PromptedEntry::edit_line() {
    screen_.editor_rows().field_start_row = static_cast<std::uint8_t>(screen_.row());
    field_column_ = screen_.column();
    end_ = cursor();
    length_ = 0;
    index_ = 0;
    editing_ = true;
    while (editing_) {
        const std::optional<std::uint8_t> code = next_key();
        if (code)
            take_key(*code);
        else
            refuse();
    }
}

// The cursor shows while the editor waits for a key, whichever way the wait ends.
std::optional<platform::KeyStroke> PromptedEntry::wait_for_key() {
    struct CursorShown {
        TextScreen& screen;
        ~CursorShown() { screen.show_cursor(false); }
    } shown{screen_};
    screen_.show_cursor(true, insert_mode_);
    return console::wait_for_key(screen_, keyboard_, OnBreak::KeyCode3, [this] { return !feed_.empty(); });
}

// The next code for the key table, or none when the key is refused.
std::optional<std::uint8_t> PromptedEntry::next_key() {
    const std::optional<platform::KeyStroke> key = wait_for_key();
    if (!key) {
        const auto code = static_cast<std::uint8_t>(feed_.front());
        feed_.erase(0, 1);
        if (code == 0) return std::nullopt;
        return code;
    }
    if (key->code != 0) return key->code;
    const int function_key = key->scan - platform::scan::kF1 + 1;
    if (function_key >= 1 && function_key <= kFunctionKeys && !screen_.key_text(function_key).empty()) {
        feed_ = std::string(screen_.key_text(function_key));
        return next_key();
    }
    return translate_extended(key->scan);
}

void PromptedEntry::take_key(std::uint8_t code) {
    const KeyAction* entry = find_action(code);
    if (!entry) {
        enter_char(code);
        return;
    }
    // Must precede the action. Enter and the cursor keys end insert mode this way, while
    // Backspace, Delete, Tab and the refused codes keep it.
    if (entry->insert_off) insert_mode_ = false;
    (this->*entry->action)();
}

void PromptedEntry::refuse() {
    screen_.sound_tone(1000, 32);
    screen_.sound_tone(500, 32);
}

// The row is kept with the screen's editor rows because scrolling moves it; the column does not
// change and stays here.
void PromptedEntry::save_position() {
    screen_.editor_rows().saved_row = static_cast<std::uint8_t>(screen_.row());
    saved_column_ = screen_.column();
}

void PromptedEntry::back_to_saved() {
    screen_.move_cursor(screen_.editor_rows().saved_row, saved_column_);
}

// Outside insert mode, or at the end of the line, the character is written at index_. Overwriting
// leaves length_ and end_ unchanged; both grow only when the character lands behind the last one.
void PromptedEntry::enter_char(std::uint8_t c) {
    if (insert_mode_ && index_ < length_) {
        insert_char(c);
        return;
    }
    if (index_ == kMaxLength) {
        refuse();
        return;
    }
    buffer_.bytes[index_] = c;
    screen_.put_char(c);
    ++index_;
    if (index_ > length_) {
        length_ = index_;
        end_ = cursor();
    }
}

// Needs index_ below length_, which enter_char has checked.
void PromptedEntry::insert_char(std::uint8_t c) {
    if (length_ == kMaxLength) {
        refuse();
        return;
    }
    auto* line = buffer_.bytes.data();
    // The tail moves one place right onto itself, so it is copied from its end: inserting C at
    // index 2 of ABD first moves D to index 3.
    std::copy_backward(line + index_, line + length_, line + length_ + 1);
    line[index_] = c;
    save_position();
    // length_ still has its old value, so the bound is inclusive to reach the shifted last
    // character. The cursor then stands behind the longer line, which gives the new end_.
    for (int i = index_; i <= length_; ++i)
        screen_.put_char(line[i]);
    ++length_;
    end_ = cursor();
    back_to_saved();
    // Written a second time only to step the cursor past the inserted character.
    screen_.put_char(c);
    ++index_;
}

// Needs index_ below length_; both callers see to it. Deleting at index 1 of ABC moves C to index
// 1, redraws C, blanks the cell it left and shortens the line to 2.
void PromptedEntry::delete_at_index() {
    auto* line = buffer_.bytes.data();
    std::copy(line + index_ + 1, line + length_, line + index_);
    save_position();
    for (int i = index_; i < length_ - 1; ++i)
        screen_.put_char(line[i]);
    screen_.put_char(' ');
    back_to_saved();
    --length_;
    // The end steps back one cell, from column 1 to the last column of the row above.
    if (end_.column > 1) {
        --end_.column;
    } else if (end_.row > 1) {
        --end_.row;
        end_.column = screen_.width();
    }
}

void PromptedEntry::key_enter() {
    // Ends the text at length_, not at the cursor, so Enter pressed in the middle keeps the whole
    // line.
    buffer_.bytes[length_] = 0;
    editing_ = false;
}

void PromptedEntry::key_escape() {
    screen_.move_cursor(screen_.editor_rows().field_start_row, field_column_);
    // Blanks all length_ cells from the field start, which moves the cursor, so it is set back
    // afterwards before end_ is taken.
    for (int i = 0; i < length_; ++i)
        screen_.put_char(' ');
    screen_.move_cursor(screen_.editor_rows().field_start_row, field_column_);
    length_ = 0;
    index_ = 0;
    end_ = cursor();
}

void PromptedEntry::key_break() {
    // Drops the rest of a function key's text, which would otherwise be typed into the next entry.
    feed_.clear();
    screen_.show_break_message();
    throw control::BreakKey{};
}

void PromptedEntry::key_left() {
    if (index_ == 0) return;
    --index_;
    // Code 29 sent to the screen moves the cursor left, in step with index_; 28 does the same to
    // the right.
    screen_.put_char(29);
}

void PromptedEntry::key_right() {
    if (index_ >= length_) return;
    ++index_;
    screen_.put_char(28);
}

void PromptedEntry::key_end() {
    screen_.move_cursor(end_.row, end_.column);
    index_ = length_;
}

void PromptedEntry::key_erase_to_end() {
    // The blanks move the cursor, so it returns to the saved position, which then becomes the new
    // end of the line.
    save_position();
    for (int i = index_; i < length_; ++i)
        screen_.put_char(' ');
    back_to_saved();
    length_ = index_;
    end_ = cursor();
}

void PromptedEntry::key_insert() {
    insert_mode_ = !insert_mode_;
}

void PromptedEntry::key_backspace() {
    if (index_ == 0) return;
    // Steps onto the character before the cursor, so that index_ is below length_ as
    // delete_at_index needs.
    key_left();
    delete_at_index();
}

void PromptedEntry::key_delete() {
    if (index_ < length_) delete_at_index();
}

void PromptedEntry::key_tab() {
    const int blanks = 8 - (screen_.column() & 7);
    // Tested for the whole tab of 1 to 8 blanks, so it is entered in full or not at all. length_
    // counts even when the blanks would only overwrite: at length 250, five blanks reach 255 and
    // are refused.
    if (length_ + blanks >= kMaxLength) {
        refuse();
        return;
    }
    for (int i = 0; i < blanks; ++i)
        enter_char(' ');
}

} // namespace console
