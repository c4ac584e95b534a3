// The PC keyboard's scan codes: the key each character code is typed with on a US layout, and the
// extended keys (character code 0) by name, so that host keyboards deliver what the firmware would.
#pragma once

#include "platform/pc/keyboard.h"

#include <cstdint>

namespace platform {

namespace scan {
inline constexpr std::uint8_t kNone = 0; // a key the PC keyboard does not have
inline constexpr std::uint8_t kEscape = 1;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kF1 = 59; // F1-F10 are 59-68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPageDown = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPageUp = 132;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kKeypadEnter = 0xE0; // the keypad's Enter and / carry this scan code
} // namespace scan

// The keystroke that types this character code: its code with the scan code of the key (Ctrl-letters
// with the letter's key); code 0 is Ctrl-2, an extended key; codes from 0x80 up have scan code 0, as
// when typed on the numeric keypad with Alt held.
KeyStroke key_for_code(std::uint8_t code);

inline constexpr KeyStroke extended_key(std::uint8_t scan_code) {
    return KeyStroke{0, scan_code};
}

// What an unknown key from the host becomes: an extended key no table knows, which the line editor
// refuses.
inline constexpr KeyStroke kUnknownKey = extended_key(scan::kNone);

} // namespace platform
