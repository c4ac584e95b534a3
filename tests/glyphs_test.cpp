// The code page 437 glyph table against the host's own converter, and the stand-ins.
#include "platform/pc/glyphs.h"

#include <clocale>
#include <cwchar>
#include <gtest/gtest.h>
#include <iconv.h>
#include <set>

namespace {

using platform::cp437_glyph;

// The host converter's answer for one byte, or 0 when it has no CP437 converter.
char32_t host_cp437(iconv_t converter, unsigned char byte) {
    // iconv moves the pointers and lowers the counts it is given, so they are set up afresh for
    // each byte: one byte in, and room for just one UTF-32 character out.
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* in_pointer = in;
    char* out_pointer = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    // The return value (size_t)-1 is iconv's failure; 0 is then the answer and the bytes in out
    // are not looked at.
    if (iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left) == static_cast<std::size_t>(-1))
        return 0;
    // The first byte is the highest: U+2591 arrives as 00 00 25 91 and is put together as 0x2591.
    // The array is unsigned, so a byte from 0x80 up is not sign-extended before the shift.
    return static_cast<char32_t>(out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3]);
}

TEST(Glyphs, TableMatchesTheHostConverterFrom0x20Up) {
    // UTF-32BE names its byte order, so no byte order mark comes before the character, and the
    // order is the one that host_cp437 shifts by.
    iconv_t converter = iconv_open("UTF-32BE", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter on this host";
    for (int code = 0x20; code < 0x100; ++code) {
        if (code == 0x7F) continue; // the converter gives DEL; the screen shows a house
        EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(code)),
                  host_cp437(converter, static_cast<unsigned char>(code)))
            << "code " << std::hex << code;
    }
    iconv_close(converter);
}

TEST(Glyphs, ScreenGlyphsAreVisibleSingleColumnCharacters) {
    // wcwidth answers by the LC_CTYPE locale, so without a UTF-8 one the width checks below would
    // say nothing about these glyphs.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(cp437_glyph(0x00), U' ');
    std::set<char32_t> seen;
    // Code 0 stays out of the loop: it shows a space, as 0x20 does, and would count as a repeated
    // glyph.
    for (int code = 1; code < 0x100; ++code) {
        const char32_t glyph = cp437_glyph(static_cast<std::uint8_t>(code));
        if (code < 0x20 || code == 0x7F) {
            EXPECT_GE(glyph, 0xA0u) << "code " << code << " would be a control character";
            EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "code " << code;
        }
        // insert reports false for a glyph already in the set. Distinct glyphs are also what lets
        // a glyph lead back to one code.
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    }
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_CTYPE, "C");
}

TEST(Glyphs, TypedCharactersFindTheirCodes) {
    // A round trip through both functions: each code of the upper half must come back from its own
    // glyph.
    for (int code = 0x80; code < 0x100; ++code)
        EXPECT_EQ(platform::cp437_code(cp437_glyph(static_cast<std::uint8_t>(code))), code);
    EXPECT_EQ(platform::cp437_code(U'é'), 0x82);
    EXPECT_EQ(platform::cp437_code(U'€'), std::nullopt);
    EXPECT_EQ(platform::cp437_code(U'A'), std::nullopt); // ASCII is typed as itself
    EXPECT_EQ(platform::cp437_code(U'☺'), std::nullopt); // screen glyphs are not typed characters
}

TEST(Glyphs, StandInsArePrintableAscii) {
    for (int code = 0; code < 0x100; ++code) {
        const char lookalike = platform::ascii_lookalike(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(lookalike >= 0x20 && lookalike < 0x7F) << "code " << code;
    }
    EXPECT_EQ(platform::ascii_lookalike('A'), 'A');
    EXPECT_EQ(platform::ascii_lookalike(0x82), 'e');
    EXPECT_EQ(platform::ascii_lookalike(0xFF), ' ');
    // Box drawing: corners, lines and crossings, double lines as single ones.
    EXPECT_EQ(platform::line_drawing_letter(0xDA), 'l');
    // These are the letters of the VT100 line-drawing set: l is the upper left corner, q a
    // horizontal line, x a vertical one and n a crossing.
    EXPECT_EQ(platform::line_drawing_letter(0xC4), 'q');
    EXPECT_EQ(platform::line_drawing_letter(0xCD), 'q');
    EXPECT_EQ(platform::line_drawing_letter(0xBA), 'x');
    EXPECT_EQ(platform::line_drawing_letter(0xC5), 'n');
    // The number 0, not the digit, is the answer for a code that has no line-drawing letter.
    EXPECT_EQ(platform::line_drawing_letter('A'), 0);
}

TEST(Glyphs, Utf8Encoding) {
    const struct {
        char32_t character;
        const char* bytes;
    } cases[] = {
        // The boundaries of the one-, two-, three- and four-byte forms.
        {U'A', "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x2591, "\xe2\x96\x91"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
    };
    // append_utf8 adds to the end of its string, so each case starts with an empty one. U+0800,
    // the first three-byte character, must give e0 a0 80.
    for (const auto& c : cases) {
        std::string out;
        platform::append_utf8(out, c.character);
        EXPECT_EQ(out, c.bytes) << std::hex << static_cast<std::uint32_t>(c.character);
    }
}

} // namespace
