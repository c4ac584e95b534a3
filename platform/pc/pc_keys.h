// The PC keyboard's scan codes: the key each character code is typed with on a US layout, and the
// extended keys (character code 0) by name, so that host keyboards deliver what the firmware would.
#pragma once

#include "platform/pc/keyboard.h"

#include <cstdint>

namespace platform {

namespace scan {
inline constexpr std::uint8_t None = 0; // a key the PC keyboard does not have
inline constexpr std::uint8_t Escape = 1;
inline constexpr std::uint8_t Backspace = 14;
inline constexpr std::uint8_t Tab = 15;
inline constexpr std::uint8_t Enter = 28;
inline constexpr std::uint8_t F1 = 59; // F1-F10 are 59-68
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t Up = 72;
inline constexpr std::uint8_t PageUp = 73;
inline constexpr std::uint8_t Left = 75;
inline constexpr std::uint8_t Right = 77;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t Down = 80;
inline constexpr std::uint8_t PageDown = 81;
inline constexpr std::uint8_t Insert = 82;
inline constexpr std::uint8_t Delete = 83;
inline constexpr std::uint8_t CtrlLeft = 115;
inline constexpr std::uint8_t CtrlRight = 116;
inline constexpr std::uint8_t CtrlEnd = 117;
inline constexpr std::uint8_t CtrlPageDown = 118;
inline constexpr std::uint8_t CtrlHome = 119;
inline constexpr std::uint8_t CtrlPageUp = 132;
inline constexpr std::uint8_t F11 = 133;
inline constexpr std::uint8_t F12 = 134;
inline constexpr std::uint8_t KeypadEnter = 0xE0; // the keypad's Enter and / carry this scan code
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
inline constexpr KeyStroke kUnknownKey = extended_key(scan::None);

} // namespace platform
