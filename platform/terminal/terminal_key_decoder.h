// The bytes a terminal sends, decoded into the PC keyboard's (character code, scan code) pairs: the
// sequences of the key table, the escape sequences nobody described (taken whole and refused), Esc with
// a key arriving together (that key with Alt), a run of Esc (a held or pasted Esc key, each Esc a key),
// and characters in the locale's encoding. Knows no clock:
// whoever feeds it says when the bytes have paused for longer than the escape delay.
#pragma once

#include "platform/pc/keyboard.h"
#include "platform/terminal/terminal_key_table.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class KeyDecoder {
  public:
    // erase: the terminal's erase character as found, 0 when none; it is Backspace too.
    KeyDecoder(KeyTable table, std::uint8_t erase);

    // The keypad is in its application mode: its Enter comes as a sequence, and a line feed is Ctrl-J.
    // Otherwise a line feed is Enter, since the keypad's Enter may send one.
    void set_line_feed_is_enter(bool on) { line_feed_is_enter_ = on; }

    void take(std::string_view bytes) { pending_.append(bytes); }
    // Decodes the bytes taken into keys at the end of out. Bytes that may be the beginning of a sequence
    // or a character wait for the rest, unless paused: then they are taken for what they are.
    void decode(bool paused, std::deque<KeyStroke>& out);
    // Bytes wait for the rest of a sequence or character.
    bool waiting() const { return !pending_.empty(); }
    // How many: never more than the longest unit, so that each byte is looked at a bounded number of
    // times however many come before a pause.
    std::size_t waiting_bytes() const { return pending_.size(); }
    void clear() {
        pending_.clear();
        escape_run_ = false;
    }

  private:
    // What the bytes from one place on begin with: how many it takes, and the key they make, if any.
    struct Unit {
        std::size_t length = 0;
        std::optional<KeyStroke> key;
    };
    // Each gives none when the bytes end before the unit is known and more may come.
    std::optional<Unit> unit_at(std::size_t at) const;
    std::optional<Unit> escape(std::size_t at) const;
    std::optional<Unit> escape_pair(std::size_t at) const;
    std::optional<Unit> with_alt(std::size_t at) const;
    std::optional<Unit> control_sequence(std::size_t at) const;
    std::optional<Unit> shifted_sequence(std::size_t at) const;
    std::optional<Unit> character(std::size_t at) const;
    // The byte at a place, or none past the bytes taken.
    std::optional<std::uint8_t> byte_at(std::size_t at) const;
    bool more_may_come(std::size_t at) const { return at >= pending_.size() && !paused_; }
    KeyStroke byte_key(std::uint8_t byte) const;

    KeyTable table_;
    std::uint8_t erase_;
    bool line_feed_is_enter_ = true;
    bool paused_ = false;
    // The last key was an Esc of a run of them, which lasts until another key or a pause.
    bool escape_run_ = false;
    std::string pending_;
};

} // namespace platform
