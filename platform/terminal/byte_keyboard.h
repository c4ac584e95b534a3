// The keyboard when the input is no terminal (a pipe, a file): each byte is one keystroke, a line
// feed or a carriage return with or without a line feed after it one Enter. Once the input has ended,
// a wait for a key raises the break flag, as the break key would.
#pragma once

#include "platform/pc/keyboard.h"

#include <deque>
#include <functional>

namespace platform {

class ByteKeyboard : public KeyboardServices {
  public:
    // before_wait brings the display up to date before the keyboard blocks.
    ByteKeyboard(int fd, std::function<void()> before_wait);

    bool key_waiting() override;
    KeyStroke read_key() override;
    void wait_for_key() override;
    // Bytes still to come are a script, not keys typed ahead: only what was read and not taken goes.
    void flush_typeahead() override { keys_.clear(); }

  private:
    void read_available();
    void take_byte(unsigned char byte);

    int fd_;
    std::function<void()> before_wait_;
    std::deque<KeyStroke> keys_;
    bool after_carriage_return_ = false;
    bool ended_ = false;
};

} // namespace platform
