// The glyphs of the 256 character codes as the PC's display draws them (code page 437): the Unicode
// character each code shows, the code a typed character stands for, and the line-drawing and ASCII
// stand-ins for a terminal that cannot show Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// 0x00 is a blank, 0x01-0x1F and 0x7F are the screen's pictures (faces, card suits, arrows, ...),
// 0x20-0x7E are ASCII and 0x80-0xFF the accented letters, box drawing, Greek and mathematics.
char32_t cp437_glyph(std::uint8_t code);

// The code 0x80-0xFF that shows this character, for typed characters beyond ASCII; none when the
// code page does not hold it.
std::optional<std::uint8_t> cp437_code(char32_t character);

// An ASCII character that looks like the glyph (for every code; blanks stay blanks).
char ascii_lookalike(std::uint8_t code);

// The VT100 line-drawing letter (as terminfo's acsc names them) that draws the glyph, or 0.
char line_drawing_letter(std::uint8_t code);

void append_utf8(std::string& out, char32_t character);

} // namespace platform
