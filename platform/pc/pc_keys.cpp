// Scan codes of the PC keyboard's US layout.
#include "platform/pc/pc_keys.h"

#include <array>

namespace platform {
namespace {

// Scan codes of the printable ASCII characters 0x20-0x7E, shifted or not.
constexpr std::array<std::uint8_t, 95> kPrintableScan = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53, //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53, // 0123456789:;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, // @ABCDEFGHIJKLMNO
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12, // PQRSTUVWXYZ[\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, // `abcdefghijklmno
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,     // pqrstuvwxyz{|}~
};

} // namespace

KeyStroke key_for_code(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return extended_key(3);
    case 0x08:
        return {code, scan::kBackspace};
    case 0x09:
        return {code, scan::kTab};
    case 0x0A:
        return {code, 36}; // Ctrl-J
    case 0x0D:
        return {code, scan::kEnter};
    case 0x1B:
        return {code, scan::kEscape};
    case 0x1C:
        return {code, 43}; // Ctrl-backslash
    case 0x1D:
        return {code, 27}; // Ctrl-]
    case 0x1E:
        return {code, 7}; // Ctrl-6
    case 0x1F:
        return {code, 12}; // Ctrl-hyphen
    case 0x7F:
        return {code, scan::kBackspace};
    default:
        break;
    }
    if (code < 0x20) return {code, kPrintableScan['@' + code - 0x20]}; // Ctrl-letter: the letter's key
    if (code < 0x7F) return {code, kPrintableScan[code - 0x20]};
    return {code, scan::kNone};
}

} // namespace platform
