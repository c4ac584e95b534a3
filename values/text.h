// Text values: assignment, byte-order comparison, exchange, length and the three pieces, on text
// descriptors in the data area; temporaries given as arguments are consumed. Also the constant area,
// where fixed texts keep a descriptor and their bytes outside the string area.
#pragma once

#include "values/string_area.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace values {

void assign_text(StringArea& area, TextDescriptor target, TextDescriptor source);
int compare_text(StringArea& area, TextDescriptor left, TextDescriptor right); // -1, 0, 1
void exchange_text(StringArea& area, TextDescriptor a, TextDescriptor b);
std::uint16_t text_length(StringArea& area, TextDescriptor t);
TextDescriptor left_text(StringArea& area, TextDescriptor t, std::int16_t count);
TextDescriptor right_text(StringArea& area, TextDescriptor t, std::int16_t count);
TextDescriptor middle_text(StringArea& area, TextDescriptor t, std::int16_t start, std::int16_t count);

// A temporary text holding these bytes (the shared empty value when there are none): how items read
// from the keyboard or a channel become texts.
TextDescriptor make_text(StringArea& area, std::span<const std::uint8_t> bytes);

// Lays out fixed texts and numbers in the constant area, one after another from its start.
class ConstantArea {
  public:
    explicit ConstantArea(DataArea& data, Offset start = layout::Constants);
    TextDescriptor add_text(std::string_view text);
    Offset add_bytes(std::span<const std::uint8_t> bytes); // e.g. a Number's 4 bytes
    Offset next() const { return next_; }

  private:
    DataArea& data_;
    Offset next_;
    std::uint32_t limit_; // the string area's bottom, or the data area's end for an area started above it
};

} // namespace values
