// The item buffer, the 256 bytes that hold the raw characters of one typed line or one item read from
// a channel (at most 255, then a zero byte), and parse_text_item, which turns raw characters into one
// text item for both.
#pragma once

#include "values/string_area.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

struct ItemBuffer {
    std::array<std::uint8_t, 256> bytes{};
};

struct ParsedItem {
    values::TextDescriptor text; // a temporary text, or the shared empty value
    std::size_t next;            // the position behind the item
};

// Positions count from 0. The buffer's last byte counts as the zero byte whatever it holds.
ParsedItem parse_text_item(values::StringArea& area, const ItemBuffer& buffer, std::size_t position);
// The position of the first character from position on that is not a blank (space, tab, line feed).
std::size_t skip_blanks(const ItemBuffer& buffer, std::size_t position);

} // namespace console
