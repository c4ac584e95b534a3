// The host console: chooses the display and keyboard for what stdin and stdout are, and wires them.
#include "platform/host_console.h"

#include "platform/byte_keyboard.h"
#include "platform/host_timer.h"
#include "platform/pipe_display.h"
#include "platform/signals.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_modes.h"

#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;

class Console final : public HostConsole {
  public:
    Console();
    ~Console() override { finish(); }

    VideoMemory& video() override { return video_; }
    KeyboardServices& keyboard() override { return *keyboard_; }
    TimerServices& timer() override { return *timer_; }
    void present(bool force) override;
    void present_while_busy() override;
    void finish() override;

  private:
    void open_keyboard();
    void open_display();
    void ring_bell();

    VideoMemory video_{2};
    bool input_is_terminal_;
    bool output_is_terminal_;
    std::unique_ptr<TerminalKeyboard> terminal_keyboard_;
    std::unique_ptr<ByteKeyboard> byte_keyboard_;
    KeyboardServices* keyboard_ = nullptr;
    std::unique_ptr<TerminalDisplay> terminal_display_;
    std::unique_ptr<PipeDisplay> pipe_display_;
    std::unique_ptr<HostTimer> timer_;
    bool finished_ = false;
};

Console::Console() : input_is_terminal_(isatty(kInput) != 0), output_is_terminal_(isatty(kOutput) != 0) {
    // Only the character type (numbers are formatted the program's own way), and only with a terminal:
    // the terminal's glyphs and key decoding depend on it, plain text and piped keys do not, and
    // loading it is a good part of a piped run's start.
    if (input_is_terminal_ || output_is_terminal_) std::setlocale(LC_CTYPE, "");
    install_signal_handlers();
    open_keyboard();
    open_display();
    timer_ = std::make_unique<HostTimer>(output_is_terminal_ ? std::function<void()>([this] { ring_bell(); })
                                                             : std::function<void()>());
}

void Console::open_keyboard() {
    auto before_wait = [this] { present(true); };
    if (input_is_terminal_ && enter_raw_mode(kInput)) {
        terminal_keyboard_ = TerminalKeyboard::open(kInput, before_wait);
        keyboard_ = terminal_keyboard_.get();
    }
    if (!keyboard_) {
        byte_keyboard_ = std::make_unique<ByteKeyboard>(kInput, before_wait);
        keyboard_ = byte_keyboard_.get();
    }
}

void Console::open_display() {
    if (output_is_terminal_) {
        if (std::optional<TerminalCaps> caps = TerminalCaps::load(kOutput)) {
            const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
            terminal_display_ = std::make_unique<TerminalDisplay>(video_, std::move(*caps), kOutput, utf8);
            set_display_reset(kOutput, terminal_display_->display_reset());
            video_.set_change_observer(terminal_display_.get());
            return;
        }
    }
    // No terminal, or one that cannot place its cursor: lines of text.
    pipe_display_ = std::make_unique<PipeDisplay>(video_, kOutput);
    video_.set_scroll_observer(pipe_display_.get());
}

void Console::ring_bell() {
    if (terminal_display_) {
        terminal_display_->ring_bell();
    } else if (write(kOutput, "\a", 1) < 0) {
        return; // a bell that cannot be rung is not missed
    }
}

void Console::present(bool force) {
    if (terminal_display_) {
        terminal_display_->set_cursor_wanted(true);
        terminal_display_->present(force);
    } else {
        take_redraw_request(); // nothing to redraw, and the key wait must not wake for it again
    }
}

void Console::present_while_busy() {
    if (!terminal_display_) return;
    terminal_display_->set_cursor_wanted(false);
    terminal_display_->present(true);
}

void Console::finish() {
    if (finished_) return;
    finished_ = true;
    const bool hung_up = termination_requested() == SIGHUP;
    if (terminal_display_) terminal_display_->finish(!hung_up);
    if (pipe_display_) pipe_display_->write_final_screen();
    video_.set_change_observer(nullptr);
    video_.set_scroll_observer(nullptr);
    keyboard_->flush_typeahead();
    if (terminal_keyboard_) terminal_keyboard_->close();
    leave_raw_mode();
    clear_display_reset();
    restore_signal_handlers();
}

} // namespace

std::unique_ptr<HostConsole> HostConsole::open() {
    return std::make_unique<Console>();
}

} // namespace platform
