// The string area: the compacting store of every text's bytes, from offset 0xB6C0 up to S - 513 of the
// data area, tiled by blocks (a 2-byte header, then the data) and closed by the word 0xFFFF. A used
// block's header is the offset of its owning descriptor (even); a free block's header is odd, h, and
// the block is h + 1 bytes long. Also holds the pool of 15 temporary descriptors. The short roads
// beside these operations are in string_area_roads.h.
#pragma once

#include "values/data_area.h"
#include "values/free_header_map.h"
#include "values/pass_cycles.h"
#include "values/pass_images.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace values {

// A text variable: the offset of its descriptor (16-bit length, then 16-bit reference) in the data area.
struct TextDescriptor {
    Offset offset = 0;
    bool operator==(const TextDescriptor&) const = default;
};

// How many of `slots` descriptors a descriptor's 4 bytes apart from first on lie whole below the top
// of the data area: the runs over a table of variables read those through a pointer (descriptor_at)
// and leave one that the top cuts in two to the general way.
inline std::size_t slots_below_top(TextDescriptor first, std::size_t slots) {
    return std::min<std::size_t>(slots, first.offset > 0xFFFC ? 0 : (0xFFFCu - first.offset) / 4 + 1);
}
// The descriptor at `at`, one of those, as DataArea::double_word reads it (the length in the low
// half), from the data area's bytes seen through a local pointer, which the runs' stores into other
// bytes cannot change.
inline std::uint32_t descriptor_at(const std::uint8_t* bytes, std::uint32_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t descriptor;
        std::memcpy(&descriptor, bytes + at, sizeof descriptor);
        return descriptor;
    }
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

class StringArea {
  public:
    // Binds the area to the data area and prepares it as init_string_area does.
    explicit StringArea(DataArea& data);

    void init_string_area();
    // Offset of the first data byte; the caller writes the header.
    Offset get_block(std::uint16_t n);
    // Throws control::InternalStop when the header names another descriptor.
    void free_block(TextDescriptor d);
    void merge_free_blocks();
    // Slides the used blocks down, starting at the lowest free block: everything below it already
    // sits where it would go, and these operations keep its owners referring back to it, so the
    // owner check is made from there up.
    void compact_area();
    Offset take_from_top(std::uint16_t n); // offset of the first byte above the new top
    // Inline with what they call, since the marquee makes and releases three temporaries per step.
    TextDescriptor make_temporary(std::uint16_t n);
    void release_temporary(TextDescriptor d);
    void release_all_temporaries();
    // Puts a temporary's descriptor back into the pool without freeing its block: how assign_text
    // hands the block over to the variable that now owns it.
    void return_to_pool(TextDescriptor d);

    // A pool descriptor in use; a free pool descriptor is not a temporary text.
    bool is_temporary(TextDescriptor d) const {
        return is_pool_descriptor(d) && reference(d) != kFreeDescriptor;
    }
    // The cheap first test: whether d lies among the pool's 15 descriptors at all.
    static bool is_pool_descriptor(TextDescriptor d) {
        return static_cast<unsigned>(d.offset - layout::kTemporaryPool) < 4u * layout::kPoolSize &&
               (d.offset & 3u) == (layout::kTemporaryPool & 3u);
    }
    bool in_area(Offset reference) const { return reference >= bottom_ && reference <= top_; }
    TextDescriptor empty_text() const { return TextDescriptor{layout::kSharedEmpty}; }
    std::uint16_t length(TextDescriptor d) const { return data_.word(d.offset); }
    Offset reference(TextDescriptor d) const { return data_.word(static_cast<Offset>(d.offset + 2)); }
    // The text's bytes; valid until the next operation that may obtain a block.
    std::span<const std::uint8_t> bytes(TextDescriptor d) const;

    Offset bottom() const { return bottom_; }
    Offset top() const { return top_; }
    Offset search_start() const { return search_start_; }
    std::uint8_t allocation_count() const { return allocation_count_; }
    int temporaries_alive() const;
    DataArea& data() { return data_; }
    const DataArea& data() const { return data_; }

    // Checks that the blocks tile the area exactly, that every used header names a descriptor that
    // refers back to it, and that the pool and the search state are consistent; for tests and fuzzing.
    bool invariant_holds() const;
    // Set while passes wait to be made (the sort's marquee steps, made when it settles them): nothing
    // may then use the area's operations, nor the screen or P; debug builds check it.
    void set_passes_waiting(bool waiting) { passes_waiting_ = waiting; }
    bool passes_waiting() const { return passes_waiting_; }
    void check_nothing_waits() const { assert(!passes_waiting_ && "settle the waiting passes first"); }
    // Every block below this offset is used; walks that start lower begin here instead, since
    // nothing below the lowest free block can change. Exposed for tests.
    Offset lowest_free_hint() const { return hint_; }

  private:
    friend class AreaRoads;
    friend class NewBlockRun;
    static constexpr Offset kFreeDescriptor = 0xFFFF; // the reference word of a pool descriptor not in use
    static constexpr std::uint8_t kCountLimit = 255;
    Offset closing() const { return static_cast<Offset>(top_ - 1); }
    // The map of free headers: walks go from one free block to the next through it, passing over any
    // run of used blocks at once.
    void mark_free(Offset header) { free_headers_.mark_free(header); }
    void mark_used(Offset header) { free_headers_.mark_used(header); }
    bool free_header(std::uint32_t header) const { return free_headers_.is_free(header); }
    std::uint32_t next_free(std::uint32_t from) const { return free_headers_.next_free(from, closing()); }
    // No block, and so no free header, lies above the closing word: the map is clear beyond its word.
    void forget_free_from(std::uint32_t from) { free_headers_.forget_from(from, closing()); }
    std::uint32_t used_size(Offset header) const;          // 2 + the owner's length rounded up to even
    std::uint32_t walk_for(Offset start, std::uint32_t m); // header of a fitting free block, or closing
    Offset get_block_searching(std::uint32_t m);           // m data bytes, rounded up to even
    // The free block that get_block's search cuts m data bytes from, after the merges or the
    // compaction it makes on its way; raises error::kOutOfStringSpace where none has room.
    std::uint32_t search_for_block(std::uint32_t m);
    // Cuts the first m data bytes of the free block at header; the header keeps its free value until
    // the caller names the owner.
    Offset split_block(Offset header, std::uint32_t m);
    void join_from(std::uint32_t header); // the free blocks from header up become one
    [[noreturn]] static void corrupt(bool during_compaction);
    [[noreturn]] static void pool_exhausted(); // raises error::kStringFormulaTooComplex

    DataArea& data_;
    Offset bottom_ = layout::kStringBottom;
    Offset top_ = 0;
    Offset search_start_ = layout::kStringBottom;
    std::uint8_t allocation_count_ = 0;
    Offset pool_free_ = 0; // head of the pool's free list, 0 = none
    Offset hint_ = layout::kStringBottom;
    // Every block from this offset to the closing word is free (it may lie above where that run of
    // free blocks begins): a merge that reaches it joins the rest at once.
    Offset free_run_ = layout::kStringBottom;
    FreeHeaderMap free_headers_;
    bool passes_waiting_ = false;
    // The parts of the short roads of runs of passes.
    PassImages images_; // of the text last passed in a run
    PassCycles cycles_;
};

// The inline bodies: the marquee makes and releases three temporaries per step of the sort.

inline Offset StringArea::get_block(std::uint16_t n) {
    assert(n >= 1 && "get_block needs at least one byte");
    check_nothing_waits();
    return get_block_searching((n + 1u) & ~1u);
}

inline void StringArea::free_block(TextDescriptor d) {
    check_nothing_waits();
    const Offset ref = reference(d);
    if (!in_area(ref)) return;
    // The bottom byte is always a header, never a text's first byte.
    if (ref < bottom_ + 2) corrupt(false);
    const Offset header = static_cast<Offset>(ref - 2);
    if (data_.word(header) != d.offset) corrupt(false);
    data_.set_word(header, static_cast<std::uint16_t>(((length(d) + 1u) & ~1u) + 1));
    mark_free(header);
    if (header < hint_) hint_ = header;
    if (ref + data_.word(header) - 1u == free_run_) free_run_ = header; // the block ends where the run begins
}

inline TextDescriptor StringArea::make_temporary(std::uint16_t n) {
    if (n == 0) return empty_text();
    if (pool_free_ == 0) pool_exhausted();
    const Offset block = get_block(n);
    const TextDescriptor d{pool_free_};
    pool_free_ = data_.word(d.offset);
    data_.set_word(d.offset, n);
    data_.set_word(static_cast<Offset>(d.offset + 2), block);
    data_.set_word(static_cast<Offset>(block - 2), d.offset);
    return d;
}

inline void StringArea::release_temporary(TextDescriptor d) {
    if (!is_temporary(d)) return;
    free_block(d);
    return_to_pool(d);
}

inline std::span<const std::uint8_t> StringArea::bytes(TextDescriptor d) const {
    check_nothing_waits();
    const std::uint16_t n = length(d);
    if (n == 0) return {};
    const Offset ref = reference(d);
    return {data_.at(ref), std::min<std::size_t>(n, 65536u - ref)};
}

inline void StringArea::return_to_pool(TextDescriptor d) {
    assert(is_temporary(d) && "only a temporary goes back to the pool");
    data_.set_word(static_cast<Offset>(d.offset + 2), kFreeDescriptor);
    data_.set_word(d.offset, pool_free_);
    pool_free_ = d.offset;
}

inline Offset StringArea::split_block(Offset header, std::uint32_t m) {
    const std::uint16_t h = data_.word(header);
    const std::uint32_t after = header + 2u + m;
    // A remainder is itself the next free block; only an exact fit needs the map's search.
    if (h - 1u - m > 0) {
        data_.set_word(static_cast<Offset>(after), static_cast<std::uint16_t>(h - m - 2));
        free_headers_.move_free(header, after);
        if (header == hint_) hint_ = static_cast<Offset>(after);
    } else {
        mark_used(header);
        if (header == hint_) hint_ = static_cast<Offset>(next_free(after));
    }
    search_start_ = static_cast<Offset>(after);
    if (header >= free_run_) free_run_ = static_cast<Offset>(after);
    return static_cast<Offset>(header + 2);
}

} // namespace values
