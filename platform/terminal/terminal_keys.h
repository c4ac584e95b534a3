// The keyboard when the input is a terminal: the bytes the terminal sends, as they arrive, decoded into
// the PC keyboard's (character code, scan code) pairs by the key decoder. Bytes that may begin a sequence
// wait for the rest as long as the escape delay (ESCDELAY, in milliseconds, as curses programs take it)
// between one byte and the next; a lone Esc is the Esc key once the delay has passed.
#pragma once

#include "platform/pc/keyboard.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_key_decoder.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// The escape delay a setting asks for (ESCDELAY's value: a whole number of milliseconds, 0 or more);
// the default when it is unset or no such number.
std::chrono::milliseconds escape_delay(const char* setting);

class TerminalKeyboard : public KeyboardServices {
  public:
    // fd is the terminal, already in raw mode; its description is loaded when none is. None when the
    // terminal cannot be read by a thread of its own. before_wait brings the display up to date before
    // the keyboard blocks.
    static std::unique_ptr<TerminalKeyboard> open(int fd, std::function<void()> before_wait);
    ~TerminalKeyboard() override;

    bool key_waiting() override;
    KeyStroke read_key() override;
    void wait_for_key() override;
    void flush_typeahead() override;
    // The display has put the keypad into its application mode: its Enter comes as a sequence, and a
    // line feed is Ctrl-J. Otherwise a line feed is Enter, since the keypad's Enter may send one.
    void set_keypad_application(bool on) { decoder_.set_line_feed_is_enter(!on); }
    // Called before each key is taken: a transcript of lines shows what a key typed ahead changed,
    // since a key already waiting is taken without a wait.
    void set_before_take(std::function<void()> before_take) { before_take_ = std::move(before_take); }
    // Stops reading the terminal; no key is read afterwards.
    void close();
    // Begins to stop reading the terminal, for close() to finish: keys read until then still come.
    void begin_close();

  private:
    using Clock = std::chrono::steady_clock;

    TerminalKeyboard(std::unique_ptr<TerminalInput> input, std::function<void()> before_wait,
                     KeyDecoder decoder, Clock::duration delay);
    void read_available();
    // How long the bytes waiting for the rest of a sequence still wait; none when no byte waits.
    std::optional<Clock::duration> wait_left(Clock::time_point now) const;

    std::unique_ptr<TerminalInput> input_;
    int fd_;
    std::function<void()> before_wait_;
    std::function<void()> before_take_;
    KeyDecoder decoder_;
    Clock::duration delay_;
    Clock::time_point last_arrival_{};
    bool input_ended_ = false;
    std::deque<KeyStroke> keys_;
};

} // namespace platform
