#include "channels/channel_name.h"
#include "control/failure.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using channels::ChannelName;
namespace code = channels::device_code;

// The span borrows the string's storage, so the string must outlive it. Its length comes from
// size(), which lets a zero byte inside the text reach the parser.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The error code the parser raises for the text, or 0 when it accepts it.
int parse_error(const std::string& text, ChannelName* out = nullptr) {
    try {
        ChannelName name = channels::parse_channel_name(bytes_of(text));
        if (out) *out = name;
        return 0;
    } catch (const control::Failure& failure) {
        return failure.code;
    }
}

// Takes the array whole, trailing blanks included, so a comparison also checks the padding: A:X
// must give X and ten blanks.
std::string name_bytes(const ChannelName& name) {
    return std::string(name.name.begin(), name.name.end());
}

struct NameCase {
    std::string text;
    std::int8_t device_code;
    // 0 when the text names no drive, else the letter's place in the alphabet in either case: b
    // gives 2 and y gives 25. '@', the character before A, also gives 0.
    int drive;
    std::string name; // the 11 name-and-extension bytes
};

// Boundaries: no colon / colon first / one character before it (letters, '@', 'Z', case) / device
// names of every kind and case / 8+3 names with 0, 1, 2 dots, short and long parts, exactly 8 and
// 11 characters, bytes 0x80..0xFF, blanks, backslashes and further colons as name characters.
const NameCase kAccepted[] = {
    {"DATA.TXT", code::kDisk, 0, "DATA    TXT"},
    {"data.txt", code::kDisk, 0, "data    txt"},
    {"b:DATA.TXT", code::kDisk, 2, "DATA    TXT"},
    {"A:X", code::kDisk, 1, "X          "},
    {"y:X", code::kDisk, 25, "X          "},
    {"@:X", code::kDisk, 0, "X          "},
    {"A:", code::kDisk, 1, "           "},
    {"", code::kDisk, 0, "           "},
    {"LPT1", code::kDisk, 0, "LPT1       "},
    {"LONGFILENAME.TXT", code::kDisk, 0, "LONGFILENAM"},
    {"NAME.TEXTFILE", code::kDisk, 0, "NAME    TEX"},
    {"ABCDEFGHIJK", code::kDisk, 0, "ABCDEFGHIJK"},
    {"ABCDEFGHIJ", code::kDisk, 0, "ABCDEFGHIJ "},
    {"ABCDEFGH.X", code::kDisk, 0, "ABCDEFGHX  "},
    {"ABCDEFGH..X", code::kDisk, 0, "ABCDEFGHX  "},
    {"A..B", code::kDisk, 0, "A       B  "},
    {"A.", code::kDisk, 0, "A          "},
    {"ABCDEFGHIJK.X", code::kDisk, 0, "ABCDEFGHIJK"},
    {"ABCDEFGHIJK\x01", code::kDisk, 0, "ABCDEFGHIJK"},
    {"x:A B\\C:D", code::kDisk, 24, "A B\\C:D    "},
    {"A B\\C", code::kDisk, 0, "A B\\C      "},
    {"\xE9T\xFF", code::kDisk, 0, "\xE9T\xFF        "},
    {"lpt1:", code::kLpt1, 0, "           "},
    {"LPT1:", code::kLpt1, 0, "           "},
    {"LPT1:ANYTHING", code::kLpt1, 0, "ANYTHING   "},
    {"Lpt2:", code::kLpt2, 0, "           "},
    {"LPT3:", code::kLpt3, 0, "           "},
    {"kybd:", code::kKeyboard, 0, "           "},
    {"SCRN:", code::kScreen, 0, "           "},
    {"cas1:", code::kCassette, 0, "           "},
    {"COM1:", code::kCom1, 0, "           "},
    {"com2:9600,N,8,1", code::kCom2, 0, "           "},
};

TEST(ChannelName, AcceptedNames) {
    for (const NameCase& c : kAccepted) {
        SCOPED_TRACE(c.text);
        ChannelName name;
        ASSERT_EQ(parse_error(c.text, &name), 0);
        EXPECT_EQ(name.device_code, c.device_code);
        EXPECT_EQ(name.drive, c.drive);
        EXPECT_EQ(name_bytes(name), c.name);
    }
}

struct BadCase {
    std::string text;
    int error;
};

// A dot may follow at most 8 characters unless 11 have already filled the name: ABCDEFGHI.X fails
// with 9 before its dot, while ABCDEFGHIJK.X in the accepted table is cut at 11 and its dot does
// no harm.
const BadCase kRefused[] = {
    {":X", 52},
    {":", 52},
    {"Z:X", 52},
    {"z:X", 52},
    {"[:X", 52},
    {"?:X", 52},
    {"1:X", 52},
    {"\xE1:X", 52},
    {"LPT:", 52},
    {"PRN:", 52},
    {"AB:X", 52},
    {"A B\\C:D", 52},
    {"LPT1X:", 52},
    {"LPT4:", 52},
    {".TXT", 52},
    {".", 52},
    {"ABCDEFGHI.X", 52},
    {"ABCDEFGHIJ.", 52},
    {"A.B.", 52},
    {"A\tB", 52},
    {std::string("A\0B", 3), 52},
    {"\x1F", 52},
    {"LPT1:.X", 52},
    {"SCRN:\x01", 52},
    {"KYBD:ABCDEFGHI.X", 52},
    {"COM1:" + std::string(65, 'X'), 64},
    {"COM2:" + std::string(200, ','), 64},
};

TEST(ChannelName, RefusedNames) {
    for (const BadCase& c : kRefused) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(ChannelName, SerialPortOptionsAreTakenWholeWithoutFileNameRules) {
    ChannelName name;
    // 2 bytes and 62 more make exactly 64, the longest options accepted; the y added below makes
    // 65. The leading dot and the byte 0x01 would each be refused in a file name.
    const std::string options = ".\x01" + std::string(62, 'x');
    ASSERT_EQ(parse_error("COM1:" + options, &name), 0);
    EXPECT_EQ(name.com_options, options);
    EXPECT_EQ(parse_error("COM1:" + options + "y"), 64);
}

// Arbitrary bytes: every text is either a valid name or refused with 52 or 64, and an accepted disk
// name holds only bytes from 0x20 up and never a dot.
TEST(ChannelName, ArbitraryBytesGiveAValidNameOrAnError) {
    std::mt19937 random(20240601);
    const std::string alphabet = "aAzZ@:.. \x01\x1F\x7F\x80\xFF\\/LPTCOM1KYBDSCRN";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 80, '\0');
        for (char& c : text) {
            c = random() % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        }
        ChannelName name;
        const int error = parse_error(text, &name);
        ASSERT_TRUE(error == 0 || error == 52 || error == 64) << error;
        if (error != 0) continue;
        ASSERT_LE(name.drive, 25);
        ASSERT_TRUE(name.device_code <= 0 && name.device_code >= -8);
        if (name.device_code == code::kDisk) {
            for (std::uint8_t b : name.name) {
                ASSERT_GE(b, 0x20);
                ASSERT_NE(b, '.');
            }
        }
        ASSERT_LE(name.com_options.size(), channels::kComOptionsMax);
    }
}

TEST(ChannelName, DeviceNamesInTableOrder) {
    const std::vector<std::string> expected = {"KYBD", "SCRN", "CAS1", "COM1",
                                               "COM2", "LPT1", "LPT2", "LPT3"};
    // Device codes count down from -1, so code -k pairs with expected[k - 1]: -4 gives COM1 at
    // index 3.
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(channels::device_name(static_cast<std::int8_t>(-k)), expected[k - 1]);
}

} // namespace
