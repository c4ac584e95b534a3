#include "values/text.h"

#include "control/failure.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace values {
namespace {

// A fresh temporary of n bytes copied from t starting at from, t being consumed. t's bytes are located
// only once the new block exists, since obtaining it may have moved them.
TextDescriptor copy_piece(StringArea& area, TextDescriptor t, Piece piece) {
    const std::uint16_t n = piece.count;
    // An empty piece takes neither a block nor a pool descriptor, yet t must still be consumed.
    if (n == 0) {
        area.release_temporary(t);
        return area.empty_text();
    }
    const TextDescriptor made = area.make_temporary(n);
    DataArea& data = area.data();
    std::memcpy(data.at(area.reference(made)), data.at(static_cast<Offset>(area.reference(t) + piece.from)),
                n);
    // Releasing t any earlier would let the new block be cut from the bytes still to be copied.
    area.release_temporary(t);
    return made;
}

} // namespace

void assign_text(StringArea& area, TextDescriptor target, TextDescriptor source) {
    DataArea& data = area.data();
    TextDescriptor holder = source;
    // A variable or constant is copied to a temporary first, so assigning a text to itself works
    // and a failure to find room leaves target as it was.
    if (!area.is_temporary(source)) {
        const std::uint16_t n = area.length(source);
        holder = area.make_temporary(n);
        if (n != 0) std::memcpy(data.at(area.reference(holder)), data.at(area.reference(source)), n);
    }
    const std::uint16_t n = area.length(holder);
    const Offset ref = area.reference(holder);
    // This reads target's old length and reference, so it must precede the writes below.
    area.free_block(target);
    data.set_word(target.offset, n);
    data.set_word(static_cast<Offset>(target.offset + 2), ref);
    // An empty or constant text's reference lies outside the area and has no header to rename.
    if (area.in_area(ref)) data.set_word(static_cast<Offset>(ref - 2), target.offset);
    // Overwrites the holder's two words, which is why n and ref were read before.
    if (area.is_temporary(holder)) area.return_to_pool(holder);
}

void refuse_piece() {
    control::raise_error(control::error::kIllegalFunctionCall);
}

TextDescriptor left_text(StringArea& area, TextDescriptor t, std::int16_t count) {
    return copy_piece(area, t, left_piece(area, t, count));
}

TextDescriptor right_text(StringArea& area, TextDescriptor t, std::int16_t count) {
    return copy_piece(area, t, right_piece(area, t, count));
}

// For a 5-byte text, start 4 and count 9 give from 3 and count 2.
TextDescriptor middle_text(StringArea& area, TextDescriptor t, std::int16_t start, std::int16_t count) {
    return copy_piece(area, t, middle_piece(area, t, start, count));
}

std::span<const std::uint8_t> pass_piece(StringArea& area, TextDescriptor t, Piece piece) {
    assert(!area.is_temporary(t) && "a passed piece is taken from a variable or a constant");
    if (piece.count == 0) return {};
    const Offset block = AreaRoads(area).pass_temporary(piece.count);
    DataArea& data = area.data();
    const std::uint8_t* source = data.at(static_cast<Offset>(area.reference(t) + piece.from));
    copy_apart(data.at(block), source, piece.count);
    return {source, piece.count};
}

// The bytes must not lie in the string area, where making the temporary could move them before the
// copy.
TextDescriptor make_text(StringArea& area, std::span<const std::uint8_t> bytes) {
    assert(bytes.size() <= 0xFFFF && "a text has a 16-bit length");
    const TextDescriptor t = area.make_temporary(static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(area.data().at(area.reference(t)), bytes.data(), bytes.size());
    return t;
}

ConstantArea::ConstantArea(DataArea& data, Offset start)
    : data_(data), next_(start), limit_(start < layout::kStringBottom ? layout::kStringBottom : data.size()) {
}

TextDescriptor ConstantArea::add_text(std::string_view text) {
    // Descriptors start at even offsets: with next_ at 101, a 3-byte text gets its descriptor at
    // 102, bytes at 106, and leaves next_ at 109.
    next_ = static_cast<Offset>((next_ + 1u) & ~1u);
    const Offset descriptor = next_;
    const Offset first = static_cast<Offset>(descriptor + 4);
    assert(first + text.size() <= limit_ && "the constants must fit their area");
    data_.set_word(descriptor, static_cast<std::uint16_t>(text.size()));
    data_.set_word(static_cast<Offset>(descriptor + 2), first);
    if (!text.empty()) std::memcpy(data_.at(first), text.data(), text.size());
    next_ = static_cast<Offset>(first + text.size());
    return TextDescriptor{descriptor};
}

Offset ConstantArea::add_bytes(std::span<const std::uint8_t> bytes) {
    const Offset first = next_;
    assert(first + bytes.size() <= limit_ && "the constants must fit their area");
    if (!bytes.empty()) std::memcpy(data_.at(first), bytes.data(), bytes.size());
    next_ = static_cast<Offset>(first + bytes.size());
    return first;
}

} // namespace values
