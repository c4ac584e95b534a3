#include "values/string_area.h"

#include "control/failure.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace values {
namespace {
constexpr std::uint16_t ClosingWord = 0xFFFF;
constexpr Offset FreeDescriptor = 0xFFFF; // the reference word of a pool descriptor not in use
constexpr std::uint8_t CountLimit = 255;
constexpr std::uint8_t MergeThreshold = 6;

std::uint32_t rounded_even(std::uint32_t n) {
    return (n + 1u) & ~1u;
}
Offset pool_descriptor(int k) {
    return static_cast<Offset>(layout::TemporaryPool + 4 * k);
}
} // namespace

StringArea::StringArea(DataArea& data) : data_(data) {
    init_string_area();
}

void StringArea::init_string_area() {
    bottom_ = layout::StringBottom;
    top_ = data_.string_top();
    const std::uint32_t size = top_ - bottom_ + 1u;
    if (size >= 4) data_.set_word(bottom_, static_cast<std::uint16_t>(size - 3));
    data_.set_word(closing(), ClosingWord);
    search_start_ = bottom_;
    hint_ = bottom_;
    allocation_count_ = 0;
    for (int k = 0; k < layout::PoolSize; ++k) {
        const Offset d = pool_descriptor(k);
        data_.set_word(d, k + 1 < layout::PoolSize ? pool_descriptor(k + 1) : 0);
        data_.set_word(static_cast<Offset>(d + 2), FreeDescriptor);
    }
    pool_free_ = layout::TemporaryPool;
    data_.set_word(layout::SharedEmpty, 0);
    data_.set_word(layout::SharedEmpty + 2, 0);
}

std::uint32_t StringArea::used_size(Offset header) const {
    return 2 + rounded_even(data_.word(header));
}

void StringArea::corrupt(bool during_compaction) {
    throw control::InternalStop{during_compaction ? "Internal Error - String Space Corrupt during G.C."
                                                  : "Internal Error - String Space Corrupt"};
}

// Walks from start to the first free block with at least m data bytes. Blocks below the hint are all
// used, so a walk that would begin below it begins at it; stepping over used blocks from the hint
// moves the hint along with it.
std::uint32_t StringArea::walk_for(Offset start, std::uint32_t m) {
    const std::uint32_t end = closing();
    std::uint32_t p = std::max(start, hint_);
    while (p < end) {
        const std::uint16_t h = data_.word(static_cast<Offset>(p));
        if ((h & 1u) == 0) {
            const std::uint32_t next = p + used_size(h);
            if (p == hint_ && next <= end) hint_ = static_cast<Offset>(next);
            p = next;
        } else if (h - 1u >= m) {
            return p;
        } else {
            p += h + 1u;
        }
    }
    return end;
}

// Cuts the first m data bytes of the free block at header; the header keeps its free value until the
// caller names the owner.
Offset StringArea::split_block(Offset header, std::uint32_t m) {
    const std::uint16_t h = data_.word(header);
    const std::uint32_t after = header + 2u + m;
    if (h - 1u - m > 0) data_.set_word(static_cast<Offset>(after), static_cast<std::uint16_t>(h - m - 2));
    search_start_ = static_cast<Offset>(after);
    if (header == hint_) hint_ = static_cast<Offset>(after);
    return static_cast<Offset>(header + 2);
}

Offset StringArea::get_block(std::uint16_t n) {
    assert(n >= 1 && "get_block needs at least one byte");
    const std::uint32_t m = rounded_even(n);
    if (allocation_count_ != CountLimit) ++allocation_count_;
    for (;;) {
        const std::uint32_t found = walk_for(search_start_, m);
        if (found != closing()) return split_block(static_cast<Offset>(found), m);
        const std::uint8_t count = allocation_count_;
        allocation_count_ = 0;
        if (count < MergeThreshold) {
            compact_area();
            if (search_start_ != closing() && data_.word(search_start_) - 1u >= m)
                return split_block(search_start_, m);
            control::raise_error(control::error::OutOfStringSpace);
        }
        merge_free_blocks();
    }
}

void StringArea::free_block(TextDescriptor d) {
    const Offset ref = reference(d);
    if (!in_area(ref)) return;
    // The bottom byte is always a header, never a text's first byte.
    if (ref < bottom_ + 2) corrupt(false);
    const Offset header = static_cast<Offset>(ref - 2);
    if (data_.word(header) != d.offset) corrupt(false);
    data_.set_word(header, static_cast<std::uint16_t>(rounded_even(length(d)) + 1));
    hint_ = std::min(hint_, header);
}

// Nothing below the hint is free, so the pass starts there; the runs it joins all lie above it.
void StringArea::merge_free_blocks() {
    const std::uint32_t end = closing();
    std::uint32_t p = hint_;
    while (p < end) {
        std::uint32_t h = data_.word(static_cast<Offset>(p));
        if ((h & 1u) == 0) {
            p += used_size(static_cast<Offset>(h));
            continue;
        }
        std::uint32_t next = p + h + 1;
        while (next < end && (data_.word(static_cast<Offset>(next)) & 1u) != 0) {
            h += data_.word(static_cast<Offset>(next)) + 1u;
            next = p + h + 1;
        }
        data_.set_word(static_cast<Offset>(p), static_cast<std::uint16_t>(h));
        p = next;
    }
    search_start_ = bottom_;
}

// Used blocks below the hint already sit where compaction would put them, with their owners
// referring to them, so the read and write offsets both start at the hint.
void StringArea::compact_area() {
    const std::uint32_t end = closing();
    std::uint32_t read = hint_;
    std::uint32_t write = hint_;
    while (read < end) {
        const std::uint16_t h = data_.word(static_cast<Offset>(read));
        if ((h & 1u) != 0) {
            read += h + 1u;
            continue;
        }
        const Offset owner_reference = static_cast<Offset>(h + 2);
        if (data_.word(owner_reference) != read + 2) corrupt(true);
        const std::uint32_t size = used_size(h);
        if (write != read) {
            data_.set_word(static_cast<Offset>(write), h);
            std::memmove(data_.at(static_cast<Offset>(write + 2)), data_.at(static_cast<Offset>(read + 2)),
                         size - 2);
            data_.set_word(owner_reference, static_cast<std::uint16_t>(write + 2));
        }
        read += size;
        write += size;
    }
    if (read != end) corrupt(true);
    const std::uint32_t gap = end - write;
    if (gap >= 2) data_.set_word(static_cast<Offset>(write), static_cast<std::uint16_t>(gap - 1));
    search_start_ = static_cast<Offset>(write);
    hint_ = static_cast<Offset>(write);
}

Offset StringArea::take_from_top(std::uint16_t n) {
    compact_area();
    const std::uint32_t m = rounded_even(n);
    const Offset free_header = search_start_;
    if (free_header == closing() || data_.word(free_header) < m)
        control::raise_error(control::error::OutOfMemory);
    const std::uint16_t h = static_cast<std::uint16_t>(data_.word(free_header) - m);
    data_.set_word(free_header, h);
    data_.set_word(static_cast<Offset>(free_header + h + 1), ClosingWord);
    top_ = static_cast<Offset>(top_ - m);
    return static_cast<Offset>(top_ + 1);
}

TextDescriptor StringArea::make_temporary(std::uint16_t n) {
    if (n == 0) return empty_text();
    if (pool_free_ == 0) control::raise_error(control::error::StringFormulaTooComplex);
    const Offset block = get_block(n);
    const TextDescriptor d{pool_free_};
    pool_free_ = data_.word(d.offset);
    data_.set_word(d.offset, n);
    data_.set_word(static_cast<Offset>(d.offset + 2), block);
    data_.set_word(static_cast<Offset>(block - 2), d.offset);
    return d;
}

bool StringArea::is_temporary(TextDescriptor d) const {
    return is_pool_descriptor(d) && reference(d) != FreeDescriptor;
}

void StringArea::return_to_pool(TextDescriptor d) {
    assert(is_temporary(d) && "only a temporary goes back to the pool");
    data_.set_word(static_cast<Offset>(d.offset + 2), FreeDescriptor);
    data_.set_word(d.offset, pool_free_);
    pool_free_ = d.offset;
}

void StringArea::release_temporary(TextDescriptor d) {
    if (!is_temporary(d)) return;
    free_block(d);
    return_to_pool(d);
}

void StringArea::release_all_temporaries() {
    for (int k = 0; k < layout::PoolSize; ++k)
        release_temporary(TextDescriptor{pool_descriptor(k)});
}

int StringArea::temporaries_alive() const {
    int alive = 0;
    for (int k = 0; k < layout::PoolSize; ++k)
        alive += is_temporary(TextDescriptor{pool_descriptor(k)}) ? 1 : 0;
    return alive;
}

std::span<const std::uint8_t> StringArea::bytes(TextDescriptor d) const {
    const std::uint16_t n = length(d);
    if (n == 0) return {};
    const Offset ref = reference(d);
    return {data_.at(ref), std::min<std::size_t>(n, 65536u - ref)};
}

bool StringArea::invariant_holds() const {
    if (top_ <= bottom_ || data_.word(closing()) != ClosingWord) return false;
    const std::uint32_t end = closing();
    bool hint_on_boundary = hint_ == end;
    bool search_on_boundary = search_start_ == end;
    std::uint32_t p = bottom_;
    while (p < end) {
        hint_on_boundary = hint_on_boundary || p == hint_;
        search_on_boundary = search_on_boundary || p == search_start_;
        const std::uint16_t h = data_.word(static_cast<Offset>(p));
        if ((h & 1u) != 0) {
            if (p < hint_) return false;
            p += h + 1u;
            continue;
        }
        if (data_.word(static_cast<Offset>(h + 2)) != p + 2 || data_.word(h) == 0) return false;
        p += used_size(h);
    }
    if (p != end || !hint_on_boundary || !search_on_boundary) return false;
    int free_count = 0;
    for (Offset d = pool_free_; d != 0; d = data_.word(d)) {
        if (!is_pool_descriptor(TextDescriptor{d}) || reference(TextDescriptor{d}) != FreeDescriptor ||
            ++free_count > layout::PoolSize)
            return false;
    }
    for (int k = 0; k < layout::PoolSize; ++k) {
        const TextDescriptor d{pool_descriptor(k)};
        if (!is_temporary(d)) continue;
        const Offset ref = reference(d);
        if (!in_area(ref) || ref < bottom_ + 2 || data_.word(static_cast<Offset>(ref - 2)) != d.offset)
            return false;
    }
    return free_count + temporaries_alive() == layout::PoolSize && length(empty_text()) == 0 &&
           reference(empty_text()) == 0;
}

} // namespace values
