// The string area: the compacting store of every text's bytes, from offset 0xB6C0 up to S - 513 of the
// data area, tiled by blocks (a 2-byte header, then the data) and closed by the word 0xFFFF. A used
// block's header is the offset of its owning descriptor (even); a free block's header is odd, h, and
// the block is h + 1 bytes long. Also holds the pool of 15 temporary descriptors.
#pragma once

#include "values/data_area.h"

#include <cstdint>
#include <span>

namespace values {

// A text variable: the offset of its descriptor (16-bit length, then 16-bit reference) in the data area.
struct TextDescriptor {
    Offset offset = 0;
    bool operator==(const TextDescriptor&) const = default;
};

class StringArea {
  public:
    // Binds the area to the data area and prepares it as init_string_area does.
    explicit StringArea(DataArea& data);

    void init_string_area();
    Offset get_block(std::uint16_t n); // offset of the first data byte; the caller writes the header
    void free_block(TextDescriptor d); // throws control::InternalStop when the header names another
    void merge_free_blocks();
    // Slides the used blocks down, starting at the lowest free block: everything below it already
    // sits where it would go, and these operations keep its owners referring back to it, so the
    // owner check is made from there up.
    void compact_area();
    Offset take_from_top(std::uint16_t n); // offset of the first byte above the new top
    TextDescriptor make_temporary(std::uint16_t n);
    void release_temporary(TextDescriptor d);
    void release_all_temporaries();
    // Puts a temporary's descriptor back into the pool without freeing its block: how assign_text
    // hands the block over to the variable that now owns it.
    void return_to_pool(TextDescriptor d);

    // A pool descriptor in use; a free pool descriptor is not a temporary text.
    bool is_temporary(TextDescriptor d) const;
    // The cheap first test: whether d lies among the pool's 15 descriptors at all.
    static bool is_pool_descriptor(TextDescriptor d) {
        return static_cast<unsigned>(d.offset - layout::TemporaryPool) < 4u * layout::PoolSize &&
               (d.offset & 3u) == (layout::TemporaryPool & 3u);
    }
    bool in_area(Offset reference) const { return reference >= bottom_ && reference <= top_; }
    TextDescriptor empty_text() const { return TextDescriptor{layout::SharedEmpty}; }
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
    // Every block below this offset is used; walks that start lower begin here instead, since
    // nothing below the lowest free block can change. Exposed for tests.
    Offset lowest_free_hint() const { return hint_; }

  private:
    Offset closing() const { return static_cast<Offset>(top_ - 1); }
    std::uint32_t used_size(Offset header) const;          // 2 + the owner's length rounded up to even
    std::uint32_t walk_for(Offset start, std::uint32_t m); // header of a fitting free block, or closing
    Offset split_block(Offset header, std::uint32_t m);
    [[noreturn]] static void corrupt(bool during_compaction);

    DataArea& data_;
    Offset bottom_ = layout::StringBottom;
    Offset top_ = 0;
    Offset search_start_ = layout::StringBottom;
    std::uint8_t allocation_count_ = 0;
    Offset pool_free_ = 0; // head of the pool's free list, 0 = none
    Offset hint_ = layout::StringBottom;
};

} // namespace values
