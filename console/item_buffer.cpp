// parse_text_item: one text item from the raw characters of the item buffer, positions from 0.
#include "console/item_buffer.h"

#include "values/text.h"

#include <span>

namespace console {
namespace {
// At most 255 characters: the last byte counts as the zero behind them, whatever it holds.
std::uint8_t at(const ItemBuffer& buffer, std::size_t position) {
    return position + 1 < buffer.bytes.size() ? buffer.bytes[position] : 0;
}

bool blank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n';
}
} // namespace

std::size_t skip_blanks(const ItemBuffer& buffer, std::size_t position) {
    while (blank(at(buffer, position)))
        ++position;
    return position;
}

ParsedItem parse_text_item(values::StringArea& area, const ItemBuffer& buffer, std::size_t position) {
    position = skip_blanks(buffer, position);
    std::size_t first = position;
    std::size_t end = position;
    std::size_t next = position;
    if (at(buffer, position) == '"') {
        first = end = position + 1;
        while (at(buffer, end) != '"' && at(buffer, end) != 0)
            ++end;
        next = at(buffer, end) == '"' ? end + 1 : end; // a closing quote is passed over
    } else {
        while (at(buffer, end) != ',' && at(buffer, end) != 0)
            ++end;
        next = end;
        while (end > first && buffer.bytes[end - 1] == ' ')
            --end;
    }
    const std::span<const std::uint8_t> bytes(buffer.bytes.data() + first, end - first);
    return {values::make_text(area, bytes), next};
}

} // namespace console
