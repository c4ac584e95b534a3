// The scan codes that go with typed character codes on the PC's US keyboard.
#include "platform/pc/pc_keys.h"

#include <gtest/gtest.h>

namespace {

using platform::key_for_code;
using platform::KeyStroke;

TEST(PcKeys, ScanCodesOfCharacters) {
    const struct {
        std::uint8_t code;
        std::uint8_t scan;
    } cases[] = {
        // Both ends of the letter and digit rows, shifted and not, and the punctuation keys.
        {'a', 30},
        {'A', 30},
        {'z', 44},
        {'q', 16},
        {'p', 25},
        {'m', 50},
        {'1', 2},
        {'!', 2},
        {'0', 11},
        {')', 11},
        {' ', 57},
        {'-', 12},
        {'_', 12},
        {'=', 13},
        {'+', 13},
        {'[', 26},
        {'{', 26},
        {']', 27},
        {'\\', 43},
        {'|', 43},
        {';', 39},
        {':', 39},
        {'\'', 40},
        {'"', 40},
        {'`', 41},
        {'~', 41},
        {',', 51},
        {'<', 51},
        {'.', 52},
        {'>', 52},
        {'/', 53},
        {'?', 53},
        {'@', 3},
        {'^', 7},
        {'*', 9},
        // Control codes: Ctrl with the letter's key, and the keys of their own.
        {1, 30},
        {26, 44},
        {8, 14},
        {9, 15},
        {13, 28},
        {27, 1},
        {127, 14},
        // Beyond ASCII: typed with Alt on the keypad, no key of its own.
        {0x82, 0},
        {0xFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_for_code(c.code), (KeyStroke{c.code, c.scan})) << int{c.code};
}

TEST(PcKeys, EveryPrintableCharacterHasAKey) {
    for (int code = 0x20; code < 0x7F; ++code) {
        const KeyStroke key = key_for_code(static_cast<std::uint8_t>(code));
        EXPECT_EQ(key.code, code);
        EXPECT_NE(key.scan, 0) << code;
    }
}

TEST(PcKeys, CodeZeroIsAnExtendedKey) {
    EXPECT_EQ(key_for_code(0), platform::extended_key(3));
    EXPECT_EQ(platform::kUnknownKey, (KeyStroke{0, 0}));
}

} // namespace
