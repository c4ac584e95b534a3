// The line editor on arbitrary key sequences: entries are taken one after another until the keys run
// out (which raises the break flag, as the end of piped input does). At every key read the line and
// the screen must be in range: index within the length, the cursor on rows 1-25 and columns 1 to the
// width, the display services' cursor on the page, the string area whole; every item at most 255.
#include "console/item_buffer.h"
#include "console/prompted_entry.h"
#include "control/failure.h"
#include "platform/pc/signals.h"
#include "tests/models/console_stack.h"
#include "tests/models/fake_platform.h"
#include "values/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "line editor out of range: %s\n", what);
    std::abort();
}

struct Editor;

// Passes the scripted keys on and checks the editor's state before each one is taken.
class CheckingKeyboard : public platform::KeyboardServices {
  public:
    explicit CheckingKeyboard(platform::FakeKeyboard& keys) : keys_(keys) {}
    bool key_waiting() override { return keys_.key_waiting(); }
    platform::KeyStroke read_key() override;
    void wait_for_key() override { keys_.wait_for_key(); }
    void flush_typeahead() override { keys_.flush_typeahead(); }
    Editor* editor = nullptr;

  private:
    platform::FakeKeyboard& keys_;
};

struct Editor : test_support::ConsoleStack {
    values::ConstantArea constants{data};
    console::ItemBuffer buffer;
    CheckingKeyboard keyboard{platform.keyboard};
    console::PromptedEntry entry{screen, keyboard, area, buffer};

    void check() {
        require(entry.index() <= entry.length(), "index beyond the length");
        require(screen.row() >= 1 && screen.row() <= platform::kRows, "cursor row");
        require(screen.column() >= 1 && screen.column() <= screen.width(), "cursor column");
        const int page = screen.state().active_page;
        require(platform.video.cursor_row(page) >= 0 && platform.video.cursor_row(page) < platform::kRows,
                "display cursor row");
        require(platform.video.cursor_column(page) >= 0 &&
                    platform.video.cursor_column(page) < platform.video.width(),
                "display cursor column");
        require(area.invariant_holds(), "string area invariant");
        require(area.temporaries_alive() == 0, "a temporary left alive while editing");
    }
};

platform::KeyStroke CheckingKeyboard::read_key() {
    editor->check();
    return keys_.read_key();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    platform::clear_break();
    platform::clear_termination();
    Editor editor;
    editor.keyboard.editor = &editor;
    editor.screen.start_up();
    // The first byte: the options, a 40-column screen, a function key's text; the second: where the
    // prompt leaves the cursor.
    const std::uint8_t setup = data[0];
    if (setup & 4) editor.screen.set_width(40);
    if (setup & 8) editor.screen.set_key_text(1, "FUZZ,\"KEY\" TEXT\t");
    console::EntryOptions options;
    options.question_mark = (setup & 1) != 0;
    options.stay_on_line = (setup & 2) != 0;
    const std::string prompt(data[1] % 120, '>');
    // Then the keys: a zero byte makes the next byte an extended key's scan code.
    for (std::size_t at = 2; at < size; ++at) {
        if (data[at] == 0 && at + 1 < size)
            editor.platform.keyboard.press_extended(data[++at]);
        else
            editor.platform.keyboard.press({data[at], 0});
    }
    const values::TextDescriptor prompt_text = editor.constants.add_text(prompt);
    try {
        for (;;) {
            const values::TextDescriptor item = editor.entry.enter_text(prompt_text, options);
            require(editor.area.length(item) <= 255, "an item longer than 255");
            editor.area.release_temporary(item);
            editor.check();
        }
    } catch (const control::BreakKey&) {
        editor.check();
    }
    platform::clear_break();
    return 0;
}
