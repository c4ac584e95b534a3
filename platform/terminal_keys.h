// The keyboard when the input is a terminal: the bytes the terminal sends are decoded into the PC
// keyboard's (character code, scan code) pairs, escape sequences through the terminal's description
// (terminfo) and the common sequences it may lack. Backspace, Ctrl-H and the erase character are all
// Backspace; Esc with a key arriving together is that key with Alt. A typed character beyond ASCII arrives as
// its code page 437 code; anything else unknown arrives as an extended key no table knows, never as garbage.
#pragma once

#include "platform/keyboard.h"
#include "platform/terminal_input.h"

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

class TerminalKeyboard : public KeyboardServices {
  public:
    // fd is the terminal, already in raw mode. None when no description of the terminal loads.
    // before_wait brings the display up to date before the keyboard blocks.
    static std::unique_ptr<TerminalKeyboard> open(int fd, std::function<void()> before_wait);
    ~TerminalKeyboard() override;

    bool key_waiting() override;
    KeyStroke read_key() override;
    void wait_for_key() override;
    void flush_typeahead() override;
    // The display has put the keypad into its application mode: its Enter comes as a sequence, and a
    // line feed is Ctrl-J. Otherwise a line feed is Enter, since the keypad's Enter may send one.
    void set_keypad_application(bool on);
    // Called before each key is taken: a transcript of lines shows what a key typed ahead changed,
    // since a key already waiting is taken without a wait.
    void set_before_take(std::function<void()> before_take) { before_take_ = std::move(before_take); }
    // Lets go of the decoder and stops reading the terminal; no key is read afterwards.
    void close();

  private:
    struct Decoder;
    TerminalKeyboard(std::unique_ptr<TerminalInput> input, std::function<void()> before_wait,
                     std::unique_ptr<Decoder> decoder);
    void read_available();

    std::unique_ptr<TerminalInput> input_;
    int fd_;
    std::function<void()> before_wait_;
    std::function<void()> before_take_;
    std::unique_ptr<Decoder> decoder_;
    std::deque<KeyStroke> keys_;
};

} // namespace platform
