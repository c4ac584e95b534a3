#include "values/string_area.h"

#include "control/failure.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace values {
namespace {
constexpr std::uint16_t kClosingWord = 0xFFFF;
constexpr std::uint8_t kMergeThreshold = 6;

std::uint32_t rounded_even(std::uint32_t n) {
    return (n + 1u) & ~1u;
}
Offset pool_descriptor(int k) {
    return static_cast<Offset>(layout::kTemporaryPool + 4 * k);
}
} // namespace

StringArea::StringArea(DataArea& data) : data_(data) {
    init_string_area();
}

void StringArea::init_string_area() {
    bottom_ = layout::kStringBottom;
    top_ = data_.string_top();
    const std::uint32_t size = top_ - bottom_ + 1u;
    free_headers_.clear();
    if (size >= 4) {
        data_.set_word(bottom_, static_cast<std::uint16_t>(size - 3));
        mark_free(bottom_);
    }
    data_.set_word(closing(), kClosingWord);
    search_start_ = bottom_;
    hint_ = bottom_;
    free_run_ = size >= 4 ? bottom_ : closing();
    allocation_count_ = 0;
    for (int k = 0; k < layout::kPoolSize; ++k) {
        const Offset d = pool_descriptor(k);
        data_.set_word(d, k + 1 < layout::kPoolSize ? pool_descriptor(k + 1) : 0);
        data_.set_word(static_cast<Offset>(d + 2), kFreeDescriptor);
    }
    pool_free_ = layout::kTemporaryPool;
    data_.set_word(layout::kSharedEmpty, 0);
    data_.set_word(layout::kSharedEmpty + 2, 0);
}

std::uint32_t StringArea::used_size(Offset header) const {
    return 2 + rounded_even(data_.word(header));
}

void StringArea::pool_exhausted() {
    control::raise_error(control::error::kStringFormulaTooComplex);
}

void StringArea::corrupt(bool during_compaction) {
    throw control::InternalStop{during_compaction ? "Internal Error - String Space Corrupt during G.C."
                                                  : "Internal Error - String Space Corrupt"};
}

// The first free block with at least m data bytes at or above start, which is always a block's
// header: the used blocks in between would only be stepped over, so the map passes them at once.
// Nothing below the hint is free.
std::uint32_t StringArea::walk_for(Offset start, std::uint32_t m) {
    const std::uint32_t end = closing();
    for (std::uint32_t p = next_free(std::max(start, hint_)); p < end;
         p = next_free(p + data_.word(static_cast<Offset>(p)) + 1u)) {
        if (data_.word(static_cast<Offset>(p)) - 1u >= m) return p;
    }
    return end;
}

Offset StringArea::get_block_searching(std::uint32_t m) {
    return split_block(static_cast<Offset>(search_for_block(m)), m);
}

std::uint32_t StringArea::search_for_block(std::uint32_t m) {
    if (allocation_count_ != kCountLimit) ++allocation_count_;
    for (;;) {
        const std::uint32_t found = walk_for(search_start_, m);
        if (found != closing()) return found;
        const std::uint8_t count = allocation_count_;
        allocation_count_ = 0;
        if (count < kMergeThreshold) {
            compact_area();
            if (search_start_ != closing() && data_.word(search_start_) - 1u >= m) return search_start_;
            control::raise_error(control::error::kOutOfStringSpace);
        }
        merge_free_blocks();
    }
}

// The block's own bit stays in the map; its followers stop being headers.
void StringArea::join_from(std::uint32_t header) {
    data_.set_word(static_cast<Offset>(header), static_cast<std::uint16_t>(closing() - header - 1));
    forget_free_from(header + 2);
    free_run_ = static_cast<Offset>(header);
}

// Only free blocks can join, so the pass goes from one free block to the next through the map; each
// follower that joins its predecessor stops being a header.
void StringArea::merge_free_blocks() {
    check_nothing_waits();
    search_start_ = bottom_;
    const std::uint32_t end = closing();
    for (std::uint32_t p = next_free(hint_); p < end;) {
        if (p >= free_run_) return join_from(p);
        std::uint32_t h = data_.word(static_cast<Offset>(p));
        std::uint32_t next = p + h + 1;
        while (next < end && free_header(next)) {
            if (next >= free_run_) return join_from(p);
            h += data_.word(static_cast<Offset>(next)) + 1u;
            mark_used(static_cast<Offset>(next));
            next = p + h + 1;
        }
        data_.set_word(static_cast<Offset>(p), static_cast<std::uint16_t>(h));
        p = next_free(next);
    }
}

// Used blocks below the hint already sit where compaction would put them, with their owners
// referring to them, so the read and write offsets both start at the hint.
void StringArea::compact_area() {
    check_nothing_waits();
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
    forget_free_from(hint_);
    if (gap >= 2) {
        data_.set_word(static_cast<Offset>(write), static_cast<std::uint16_t>(gap - 1));
        mark_free(static_cast<Offset>(write));
    }
    search_start_ = static_cast<Offset>(write);
    hint_ = static_cast<Offset>(write);
    free_run_ = static_cast<Offset>(write);
}

Offset StringArea::take_from_top(std::uint16_t n) {
    compact_area();
    const std::uint32_t m = rounded_even(n);
    const Offset free_header = search_start_;
    if (free_header == closing() || data_.word(free_header) < m)
        control::raise_error(control::error::kOutOfMemory);
    const std::uint16_t h = static_cast<std::uint16_t>(data_.word(free_header) - m);
    data_.set_word(free_header, h);
    data_.set_word(static_cast<Offset>(free_header + h + 1), kClosingWord);
    top_ = static_cast<Offset>(top_ - m);
    return static_cast<Offset>(top_ + 1);
}

void StringArea::release_all_temporaries() {
    for (int k = 0; k < layout::kPoolSize; ++k)
        release_temporary(TextDescriptor{pool_descriptor(k)});
}

int StringArea::temporaries_alive() const {
    int alive = 0;
    for (int k = 0; k < layout::kPoolSize; ++k)
        alive += is_temporary(TextDescriptor{pool_descriptor(k)}) ? 1 : 0;
    return alive;
}

bool StringArea::invariant_holds() const {
    if (top_ <= bottom_ || data_.word(closing()) != kClosingWord) return false;
    const std::uint32_t end = closing();
    bool hint_on_boundary = hint_ == end;
    bool search_on_boundary = search_start_ == end;
    bool run_on_boundary = free_run_ == end;
    std::uint32_t p = bottom_;
    int free_blocks = 0;
    while (p < end) {
        hint_on_boundary = hint_on_boundary || p == hint_;
        search_on_boundary = search_on_boundary || p == search_start_;
        run_on_boundary = run_on_boundary || p == free_run_;
        const std::uint16_t h = data_.word(static_cast<Offset>(p));
        if (free_header(p) != ((h & 1u) != 0)) return false;
        if (p >= free_run_ && (h & 1u) == 0) return false;
        if ((h & 1u) != 0) {
            if (p < hint_) return false;
            ++free_blocks;
            p += h + 1u;
            continue;
        }
        if (data_.word(static_cast<Offset>(h + 2)) != p + 2 || data_.word(h) == 0) return false;
        p += used_size(h);
    }
    if (p != end || !hint_on_boundary || !search_on_boundary || !run_on_boundary) return false;
    // No bit of the map lies anywhere but on a free block's header.
    if (free_headers_.count() != free_blocks || !free_headers_.summary_holds()) return false;
    int free_count = 0;
    for (Offset d = pool_free_; d != 0; d = data_.word(d)) {
        if (!is_pool_descriptor(TextDescriptor{d}) || reference(TextDescriptor{d}) != kFreeDescriptor ||
            ++free_count > layout::kPoolSize)
            return false;
    }
    for (int k = 0; k < layout::kPoolSize; ++k) {
        const TextDescriptor d{pool_descriptor(k)};
        if (!is_temporary(d)) continue;
        const Offset ref = reference(d);
        if (!in_area(ref) || ref < bottom_ + 2 || data_.word(static_cast<Offset>(ref - 2)) != d.offset)
            return false;
    }
    return free_count + temporaries_alive() == layout::kPoolSize && length(empty_text()) == 0 &&
           reference(empty_text()) == 0;
}

} // namespace values
