// The firmware's keyboard services: is a key waiting, and take the next key as its character code and
// scan code (code 0 marks an extended key, told by its scan code).
#pragma once

#include <cstdint>

namespace platform {

struct KeyStroke {
    std::uint8_t code = 0;
    std::uint8_t scan = 0;
    bool operator==(const KeyStroke&) const = default;
};

class KeyboardServices {
  public:
    virtual ~KeyboardServices() = default;
    virtual bool key_waiting() = 0;   // never blocks
    virtual KeyStroke read_key() = 0; // only called after key_waiting() said yes
    // Blocks until a key is waiting or an interrupt flag (break, termination) is raised. The display
    // is brought fully up to date first. When no key can ever come again (end of piped input) the
    // break flag is raised instead.
    virtual void wait_for_key() = 0;
    // Drops keys typed ahead, so that they never reach whatever reads the terminal next.
    virtual void flush_typeahead() = 0;
};

} // namespace platform
