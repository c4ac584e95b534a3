// Text values: assignment, byte-order comparison, exchange, length and the three pieces, on text
// descriptors in the data area; temporaries given as arguments are consumed. Also the constant area,
// where fixed texts keep a descriptor and their bytes outside the string area.
#pragma once

#include "values/string_area.h"
#include "values/string_area_roads.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace values {

void assign_text(StringArea& area, TextDescriptor target, TextDescriptor source);
// The order of two texts' bytes, then of their lengths, given their lengths and first bytes: -1, 0, 1.
inline int compare_located(std::uint16_t left_length, const std::uint8_t* a, std::uint16_t right_length,
                           const std::uint8_t* b) {
    const std::uint16_t n = std::min(left_length, right_length);
    // The first bytes decide most comparisons of a sort of short entries, and the second most of the
    // rest, where the sort's ranges have come to share a first byte; only two common bytes of texts
    // longer than two cost the call of memcmp.
    const int bytes = n == 0         ? 0
                      : a[0] != b[0] ? a[0] - b[0]
                      : n == 1       ? 0
                      : a[1] != b[1] ? a[1] - b[1]
                      : n == 2       ? 0
                                     : std::memcmp(a + 2, b + 2, n - 2u);
    return bytes != 0 ? (bytes < 0 ? -1 : 1) : (left_length > right_length) - (left_length < right_length);
}
// compare_located(...) > 0, each way to the answer ending in one test.
inline bool sorts_after(std::uint16_t left_length, const std::uint8_t* a, std::uint16_t right_length,
                        const std::uint8_t* b) {
    const std::uint16_t n = std::min(left_length, right_length);
    if (n != 0 && a[0] != b[0]) return a[0] > b[0];
    if (n >= 2) {
        if (a[1] != b[1]) return a[1] > b[1];
        if (n > 2) {
            if (const int rest = std::memcmp(a + 2, b + 2, n - 2u); rest != 0) return rest > 0;
        }
    }
    return left_length > right_length;
}
// The same for two descriptors: both byte ranges are located once.
inline int compare_contents(const DataArea& data, TextDescriptor left, TextDescriptor right) {
    return compare_located(data.word(left.offset), data.at(data.word(static_cast<Offset>(left.offset + 2))),
                           data.word(right.offset),
                           data.at(data.word(static_cast<Offset>(right.offset + 2))));
}
// -1, 0, 1. Inline, for it is the sort's inner loop; only a pool descriptor among the arguments
// costs a release.
inline int compare_text(StringArea& area, TextDescriptor left, TextDescriptor right) {
    const int result = compare_contents(area.data(), left, right);
    if (StringArea::is_pool_descriptor(left) || StringArea::is_pool_descriptor(right)) [[unlikely]] {
        area.release_temporary(left);
        area.release_temporary(right);
    }
    return result;
}
// compare_text for two variables, which are never temporaries and so are never released: the sort's
// entries, compared without the pool test in its inner loop.
inline int compare_variables(const StringArea& area, TextDescriptor left, TextDescriptor right) {
    assert(!StringArea::is_pool_descriptor(left) && !StringArea::is_pool_descriptor(right) &&
           "a variable is not a temporary");
    return compare_contents(area.data(), left, right);
}
// Inline: the sort exchanges its entries through it.
inline void exchange_text(StringArea& area, TextDescriptor a, TextDescriptor b) {
    if (a == b) return;
    DataArea& data = area.data();
    const std::uint32_t a_words = data.double_word(a.offset);
    const std::uint32_t b_words = data.double_word(b.offset);
    const auto a_ref = static_cast<Offset>(a_words >> 16);
    const auto b_ref = static_cast<Offset>(b_words >> 16);
    if (area.in_area(a_ref)) data.set_word(static_cast<Offset>(a_ref - 2), b.offset);
    if (area.in_area(b_ref)) data.set_word(static_cast<Offset>(b_ref - 2), a.offset);
    data.set_double_word(a.offset, b_words);
    data.set_double_word(b.offset, a_words);
}
inline std::uint16_t text_length(StringArea& area, TextDescriptor t) {
    const std::uint16_t n = area.length(t);
    area.release_temporary(t);
    return n;
}
// Where a piece of a text lies, with the checks and ErrorCodes of the three pieces below.
struct Piece {
    std::uint16_t from;
    std::uint16_t count;
};
// Inline, for the marquee takes three pieces at every step of the sort.
[[noreturn]] void refuse_piece(); // error::kIllegalFunctionCall
inline std::uint16_t clamp_count(std::int16_t count, std::uint16_t length) {
    return static_cast<std::uint16_t>(std::min<int>(count, length));
}
inline Piece left_piece(const StringArea& area, TextDescriptor t, std::int16_t count) {
    if (count < 0) refuse_piece();
    return {0, clamp_count(count, area.length(t))};
}
inline Piece right_piece(const StringArea& area, TextDescriptor t, std::int16_t count) {
    if (count < 0) refuse_piece();
    const std::uint16_t length = area.length(t);
    const std::uint16_t n = clamp_count(count, length);
    return {static_cast<std::uint16_t>(length - n), n};
}
// A negative count is refused for every start, not only for a start of 1.
inline Piece middle_piece(const StringArea& area, TextDescriptor t, std::int16_t start, std::int16_t count) {
    if (start < 1) refuse_piece();
    if (start == 1) return left_piece(area, t, count);
    if (count < 0) refuse_piece();
    const std::uint16_t length = area.length(t);
    if (start > length) return {0, 0};
    const std::uint16_t rest = static_cast<std::uint16_t>(length - start + 1);
    return {static_cast<std::uint16_t>(start - 1), clamp_count(count, rest)};
}
// A piece of a variable or a constant passed through a temporary, as one printed straight from its
// making is: the area ends as after making the piece (left_text, middle_text or right_text) and
// releasing it. Returns the piece's bytes, valid until the next operation that may obtain a block.
std::span<const std::uint8_t> pass_piece(StringArea& area, TextDescriptor t, Piece piece);
// Three pieces of one such text passed one after another, as pass_piece passes each, where none of
// them can fail (StringArea::pass_in_a_row); false, with nothing changed, otherwise.
// Inline: the marquee passes its three pieces at every step of the sort.
inline bool pass_pieces(StringArea& area, TextDescriptor t, const std::array<Piece, 3>& pieces) {
    assert(!area.is_temporary(t) && "a passed piece is taken from a variable or a constant");
    const DataArea& data = area.data();
    const Offset bytes = area.reference(t);
    auto source = [&](const Piece& piece) { return data.at(static_cast<Offset>(bytes + piece.from)); };
    return AreaRoads(area).pass_in_a_row({pieces[0].count, pieces[1].count, pieces[2].count},
                                         {source(pieces[0]), source(pieces[1]), source(pieces[2])});
}
TextDescriptor left_text(StringArea& area, TextDescriptor t, std::int16_t count);
TextDescriptor right_text(StringArea& area, TextDescriptor t, std::int16_t count);
TextDescriptor middle_text(StringArea& area, TextDescriptor t, std::int16_t start, std::int16_t count);

// A temporary text holding these bytes (the shared empty value when there are none): how items read
// from the keyboard or a channel become texts.
TextDescriptor make_text(StringArea& area, std::span<const std::uint8_t> bytes);
// Lays out fixed texts and numbers in the constant area, one after another from its start.
class ConstantArea {
  public:
    explicit ConstantArea(DataArea& data, Offset start = layout::kConstants);
    TextDescriptor add_text(std::string_view text);
    Offset add_bytes(std::span<const std::uint8_t> bytes); // e.g. a Number's 4 bytes
    Offset next() const { return next_; }

  private:
    DataArea& data_;
    Offset next_;
    std::uint32_t limit_; // the string area's bottom, or the data area's end for an area started above it
};

} // namespace values
