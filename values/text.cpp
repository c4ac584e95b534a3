#include "values/text.h"

#include "control/failure.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace values {
namespace {

// Copies n bytes between places that do not overlap (a free block and a used one); the few bytes of
// a marquee piece go in two overlapping moves of fixed size rather than through a call.
void copy_apart(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// A fresh temporary of n bytes copied from t starting at from, t being consumed. t's bytes are located
// only once the new block exists, since obtaining it may have moved them.
TextDescriptor copy_piece(StringArea& area, TextDescriptor t, Piece piece) {
    const std::uint16_t n = piece.count;
    if (n == 0) {
        area.release_temporary(t);
        return area.empty_text();
    }
    const TextDescriptor made = area.make_temporary(n);
    DataArea& data = area.data();
    std::memcpy(data.at(area.reference(made)), data.at(static_cast<Offset>(area.reference(t) + piece.from)),
                n);
    area.release_temporary(t);
    return made;
}

} // namespace

void assign_text(StringArea& area, TextDescriptor target, TextDescriptor source) {
    DataArea& data = area.data();
    TextDescriptor holder = source;
    if (!area.is_temporary(source)) {
        const std::uint16_t n = area.length(source);
        holder = area.make_temporary(n);
        if (n != 0) std::memcpy(data.at(area.reference(holder)), data.at(area.reference(source)), n);
    }
    const std::uint16_t n = area.length(holder);
    const Offset ref = area.reference(holder);
    area.free_block(target);
    data.set_word(target.offset, n);
    data.set_word(static_cast<Offset>(target.offset + 2), ref);
    if (area.in_area(ref)) data.set_word(static_cast<Offset>(ref - 2), target.offset);
    if (area.is_temporary(holder)) area.return_to_pool(holder);
}

void exchange_text(StringArea& area, TextDescriptor a, TextDescriptor b) {
    if (a == b) return;
    DataArea& data = area.data();
    const Offset a_ref = area.reference(a);
    const Offset b_ref = area.reference(b);
    if (area.in_area(a_ref)) data.set_word(static_cast<Offset>(a_ref - 2), b.offset);
    if (area.in_area(b_ref)) data.set_word(static_cast<Offset>(b_ref - 2), a.offset);
    const std::uint16_t a_length = area.length(a);
    data.set_word(a.offset, area.length(b));
    data.set_word(static_cast<Offset>(a.offset + 2), b_ref);
    data.set_word(b.offset, a_length);
    data.set_word(static_cast<Offset>(b.offset + 2), a_ref);
}

void refuse_piece() {
    control::raise_error(control::error::IllegalFunctionCall);
}

TextDescriptor left_text(StringArea& area, TextDescriptor t, std::int16_t count) {
    return copy_piece(area, t, left_piece(area, t, count));
}

TextDescriptor right_text(StringArea& area, TextDescriptor t, std::int16_t count) {
    return copy_piece(area, t, right_piece(area, t, count));
}

TextDescriptor middle_text(StringArea& area, TextDescriptor t, std::int16_t start, std::int16_t count) {
    return copy_piece(area, t, middle_piece(area, t, start, count));
}

std::span<const std::uint8_t> pass_piece(StringArea& area, TextDescriptor t, Piece piece) {
    assert(!area.is_temporary(t) && "a passed piece is taken from a variable or a constant");
    if (piece.count == 0) return {};
    const Offset block = area.pass_temporary(piece.count);
    DataArea& data = area.data();
    const std::uint8_t* source = data.at(static_cast<Offset>(area.reference(t) + piece.from));
    copy_apart(data.at(block), source, piece.count);
    return {source, piece.count};
}

bool pass_pieces(StringArea& area, TextDescriptor t, const std::array<Piece, 3>& pieces) {
    assert(!area.is_temporary(t) && "a passed piece is taken from a variable or a constant");
    DataArea& data = area.data();
    const Offset bytes = area.reference(t);
    std::array<Offset, 3> firsts{};
    if (area.pass_in_a_row({pieces[0].count, pieces[1].count, pieces[2].count}, firsts)) {
        // The blocks lie apart, and nothing moved.
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (pieces[k].count != 0)
                copy_apart(data.at(firsts[k]), data.at(static_cast<Offset>(bytes + pieces[k].from)),
                           pieces[k].count);
        }
        return true;
    }
    if (!area.passes_find_room(std::max({pieces[0].count, pieces[1].count, pieces[2].count}))) return false;
    // Each piece may be cut where the one before lay, so each is copied before the next is passed. A
    // compaction on the way moves no used block, for there is none above the hint; so the text's
    // bytes stay where they are.
    for (const Piece piece : pieces) {
        if (piece.count != 0)
            copy_apart(data.at(area.pass_temporary(piece.count)),
                       data.at(static_cast<Offset>(bytes + piece.from)), piece.count);
    }
    return true;
}

TextDescriptor make_text(StringArea& area, std::span<const std::uint8_t> bytes) {
    assert(bytes.size() <= 0xFFFF && "a text has a 16-bit length");
    const TextDescriptor t = area.make_temporary(static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(area.data().at(area.reference(t)), bytes.data(), bytes.size());
    return t;
}

ConstantArea::ConstantArea(DataArea& data, Offset start)
    : data_(data), next_(start), limit_(start < layout::StringBottom ? layout::StringBottom : data.size()) {}

TextDescriptor ConstantArea::add_text(std::string_view text) {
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
