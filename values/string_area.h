// The string area: the compacting store of every text's bytes, from offset 0xB6C0 up to S - 513 of the
// data area, tiled by blocks (a 2-byte header, then the data) and closed by the word 0xFFFF. A used
// block's header is the offset of its owning descriptor (even); a free block's header is odd, h, and
// the block is h + 1 bytes long. Also holds the pool of 15 temporary descriptors.
#pragma once

#include "values/data_area.h"
#include "values/free_header_map.h"
#include "values/pass_cycles.h"
#include "values/pass_images.h"
#include "values/short_roads.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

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
    // Offset of the first data byte; the caller writes the header. Inline for the common case, a
    // search start on a free block with room, which is what the general walk would find first: every
    // free block lies at or above the hint.
    Offset get_block(std::uint16_t n);
    // get_block where its first look finds room, in the free block at the search start: the same
    // block, allocation count and search state. 0, with nothing changed, where get_block would search.
    Offset take_block_at_search_start(std::uint16_t n);
    // make_temporary (n) whose block assign_text then hands to target, where neither can fail: n >= 1,
    // a pool descriptor is free, get_block finds room at the search start, and target, a variable,
    // holds no block of the area that it would free. The blocks, search state, pool and target end as
    // after the two; returns the block's first byte, where the caller puts the n bytes. 0, with
    // nothing changed, in every other state.
    Offset assign_new_block(TextDescriptor target, std::uint16_t n);
    class NewBlockRun;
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
    // A temporary of n bytes made and released at once: the blocks, search start, count and pool end
    // as after make_temporary and release_temporary. Returns the offset of its first byte, where the
    // caller copies the text, so that the area's bytes end the same too. Inline for the common case,
    // the block at the search start with room: it is split there, and its first part freed again.
    Offset pass_temporary(std::uint16_t n);
    // Three temporaries of these lengths made, filled from these bytes (which lie outside free
    // blocks) and released one after another, where none of them can fail: the free block at the
    // search start holds all three, or nothing but free blocks lies above the hint and they hold the
    // largest. The blocks, search start, count, pool and bytes end as after pass_temporary and a copy
    // for each. False, with nothing changed, in every other state: the caller then passes them one
    // by one, the way that may fail.
    bool pass_in_a_row(const std::array<std::uint16_t, 3>& counts,
                       const std::array<const std::uint8_t*, 3>& sources);
    // The bytes from the search start to the end of the free block there, when a free temporary
    // descriptor waits too; 0 otherwise. Passes whose blocks (pass_bytes) fit in them one after
    // another are each cut from that block, as pass_in_a_row's first case cuts them, and cannot fail.
    std::uint32_t room_for_passes() const;
    // The bytes from the hint to the closing word when nothing but free blocks lies there and a free
    // temporary descriptor waits; 0 otherwise. Passes whose largest block fits in them are each cut
    // there, as pass_in_a_row's second case cuts them, and cannot fail; the passes keep that state.
    std::uint32_t room_above_hint() const {
        return pool_free_ == 0 || !short_roads::enabled() ? 0 : free_above_hint();
    }
    // When a free temporary descriptor waits, the bytes of the free blocks that run to the closing
    // word, which all free blocks together hold at least; 0 otherwise. A pass whose largest block
    // fits in them less a header cannot fail, wherever its search must go: a compaction gathers every
    // free block into one.
    std::uint32_t room_by_search() const {
        return pool_free_ == 0 || !short_roads::enabled() ? 0 : closing() - free_run_;
    }
    // The bytes a pass of pieces of these lengths cuts: a header and an even size for each piece
    // that is not empty.
    static std::uint32_t pass_bytes(const std::array<std::uint16_t, 3>& counts) {
        std::uint32_t bytes = 0;
        for (const std::uint16_t n : counts)
            bytes += n == 0 ? 0 : ((n + 1u) & ~1u) + 2;
        return bytes;
    }
    // A run of such passes of the three pieces of one text, of n bytes at text (outside free
    // blocks), as the cuts give them: the blocks, search start, count and bytes end as after
    // pass_in_a_row for each pass in turn. The run's blocks fit in room_for_passes().
    void pass_cut_run(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run);
    // The same for a run whose largest piece's block fits in room_above_hint(): each pass is cut above
    // the hint as pass_in_a_row cuts it there, the free bytes above the hint counted once. Over a small
    // gap the whole cycles of a long marquee run, which end where they start, are skipped.
    void pass_cut_run_above_hint(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run);
    void release_all_temporaries();
    // Puts a temporary's descriptor back into the pool without freeing its block: how assign_text
    // hands the block over to the variable that now owns it.
    void return_to_pool(TextDescriptor d);

    // A pool descriptor in use; a free pool descriptor is not a temporary text.
    bool is_temporary(TextDescriptor d) const {
        return is_pool_descriptor(d) && reference(d) != FreeDescriptor;
    }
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
    // The cuts of runs above the hint found to end where they started; for tests.
    std::uint64_t cuts_skipped() const { return cycles_.cuts_skipped(); }

  private:
    static constexpr Offset FreeDescriptor = 0xFFFF; // the reference word of a pool descriptor not in use
    static constexpr std::uint8_t CountLimit = 255;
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
    // compaction it makes on its way; raises error::OutOfStringSpace where none has room.
    std::uint32_t search_for_block(std::uint32_t m);
    // A pass whose block the search must find, where a free temporary descriptor waits: the blocks,
    // search start, count, hint, pool and failure as after making and releasing the temporary.
    Offset pass_searching(std::uint32_t m);
    // A pass whose search runs to the end of an area with nothing but free blocks from the hint up, as
    // while the marquee's pieces come and go above the sort's entries; 0 when the pass is another case.
    Offset pass_to_the_end(std::uint32_t m);
    // The bytes from the hint to the closing word when such a pass finds them all free and room for m
    // bytes among them; 0 otherwise.
    std::uint32_t room_at_the_end(std::uint32_t m) const;
    std::uint32_t join_to_the_end(std::uint32_t gap); // the joined block's h
    void join_from(std::uint32_t header);             // the free blocks from header up become one
    // Writes a passed piece's free block at at, the n bytes from source after its header; the offset
    // after the block.
    std::uint32_t write_passed(std::uint32_t at, const std::uint8_t* source, std::uint16_t n);
    // What cutting passes from the free block that ends at end leaves once they reach at: the
    // remainder's free header, the search there and the count raised by the passes.
    void end_passes(std::uint32_t at, std::uint32_t end, unsigned passes);
    // The bytes from the hint to the closing word when only free blocks lie there, 0 otherwise.
    std::uint32_t free_above_hint() const;
    // All that passes above the hint may change, the gap of this many bytes from the hint up: they
    // write only the gap's bytes and its bits of the map. The map's words over it hold no other bit,
    // since nothing below the hint is free and nothing lies past the closing word.
    GapView gap_view(std::uint32_t gap) const {
        return {data_.at(hint_),
                gap,
                free_headers_.words_from(hint_),
                (closing() >> 7) - (hint_ >> 7) + 1u,
                search_start_,
                allocation_count_,
                free_run_};
    }
    // All the area's state: the data area's bytes, the search state, the pool's head and the map.
    struct WholeState {
        std::vector<std::uint8_t> bytes;
        std::array<Offset, 6> words;
        std::uint8_t count;
        FreeHeaderMap map;
        bool operator==(const WholeState&) const = default;
    };
    WholeState whole_state() const;
    // One pass of m bytes in that state, the free blocks from the hint up having gap bytes.
    Offset pass_above_hint(std::uint32_t m, std::uint32_t gap);
    // A pass's block: the first m data bytes of the free block at header, whose value is h, cut off and
    // freed at once. The piece's free header, the remainder's after it and the search there.
    Offset cut_and_free(Offset header, std::uint32_t h, std::uint32_t m);
    // Cuts the first m data bytes of the free block at header; the header keeps its free value until
    // the caller names the owner.
    Offset split_block(Offset header, std::uint32_t m);
    // What a pass's cut leaves after the m bytes of the free block at header, whose value is h: the
    // remainder's free header when any byte remains, and the search start there. Returns that offset.
    std::uint32_t split_remainder(Offset header, std::uint32_t h, std::uint32_t m);
    [[noreturn]] static void corrupt(bool during_compaction);
    [[noreturn]] static void pool_exhausted(); // raises error::StringFormulaTooComplex

    DataArea& data_;
    Offset bottom_ = layout::StringBottom;
    Offset top_ = 0;
    Offset search_start_ = layout::StringBottom;
    std::uint8_t allocation_count_ = 0;
    Offset pool_free_ = 0; // head of the pool's free list, 0 = none
    Offset hint_ = layout::StringBottom;
    // Every block from this offset to the closing word is free (it may lie above where that run of
    // free blocks begins): a merge that reaches it joins the rest at once.
    Offset free_run_ = layout::StringBottom;
    FreeHeaderMap free_headers_;
    PassImages images_; // of the text last passed in a run
    PassCycles cycles_;
};

// assign_new_block one call after another, each cut from what the cuts before left of the free block
// at the search start: the search state is held here, where the byte copies between the cuts cannot
// reach it, and finish stores it, the last remainder's header and its mark once. Each cut would move
// the search start, and a hint or a free run that stood at the cut block, to the remainder, so they
// end on the last remainder; a hint or a free run inside the block is no state of a sound area, and
// there nothing is cut. Nothing else may use the area from the first cut to finish.
class StringArea::NewBlockRun {
  public:
    explicit NewBlockRun(StringArea& area)
        : area_(area), data_(area.data_), bottom_(area.bottom_), top_(area.top_), first_(area.search_start_),
          at_(first_), h_(1) {
        if (!short_roads::enabled() || area.pool_free_ == 0 || first_ >= area.closing() ||
            !area.free_header(first_))
            return;
        const std::uint32_t end = first_ + data_.word(first_) + 1u;
        if (area.hint_ > first_ || (area.free_run_ > first_ && area.free_run_ < end)) return;
        h_ = data_.word(first_);
    }
    NewBlockRun(const NewBlockRun&) = delete;
    NewBlockRun& operator=(const NewBlockRun&) = delete;

    // assign_new_block (target, n) where a remainder is left after its block, which is then the free
    // block at the search start; 0, with nothing changed, in every other state (an exact fit too).
    Offset assign(TextDescriptor target, std::uint16_t n) {
        assert(!is_pool_descriptor(target) && "a temporary's block is handed to a variable");
        const std::uint32_t m = (n + 1u) & ~1u;
        const Offset reference = data_.word(static_cast<Offset>(target.offset + 2));
        if (n == 0 || h_ - 1u <= m || (reference >= bottom_ && reference <= top_)) return 0;
        const Offset header = at_;
        // The remainder's mark and header are the next cut's to clear and overwrite, or finish's.
        area_.mark_used(header);
        data_.set_word(header, target.offset);
        data_.set_word(target.offset, n);
        data_.set_word(static_cast<Offset>(target.offset + 2), static_cast<Offset>(header + 2));
        h_ -= m + 2;
        at_ = static_cast<Offset>(header + 2u + m);
        ++cuts_;
        return static_cast<Offset>(header + 2);
    }
    void finish() {
        if (cuts_ == 0) return;
        short_roads::note(short_roads::Road::NewBlockRun);
        data_.set_word(at_, static_cast<std::uint16_t>(h_));
        area_.mark_free(at_);
        area_.search_start_ = at_;
        if (area_.hint_ == first_) area_.hint_ = at_;
        if (area_.free_run_ <= first_) area_.free_run_ = at_;
        area_.allocation_count_ =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(area_.allocation_count_ + cuts_, CountLimit));
    }

  private:
    StringArea& area_;
    DataArea& data_;
    const Offset bottom_, top_;
    const Offset first_; // the free block's header before the first cut
    Offset at_;          // the free block's header now, where the next block is cut
    std::uint32_t h_;    // its header's value; 1, which holds no block, where nothing may be cut
    std::uint32_t cuts_ = 0;
};

// The inline bodies: the marquee makes and releases three temporaries per step of the sort.

inline Offset StringArea::get_block(std::uint16_t n) {
    assert(n >= 1 && "get_block needs at least one byte");
    if (const Offset block = take_block_at_search_start(n); block != 0) return block;
    return get_block_searching((n + 1u) & ~1u);
}

inline Offset StringArea::take_block_at_search_start(std::uint16_t n) {
    const std::uint32_t m = (n + 1u) & ~1u;
    if (!short_roads::enabled() || search_start_ >= closing() || !free_header(search_start_) ||
        data_.word(search_start_) - 1u < m)
        return 0;
    short_roads::note(short_roads::Road::BlockAtSearchStart);
    if (allocation_count_ != CountLimit) ++allocation_count_;
    return split_block(search_start_, m);
}

// The pool descriptor that make_temporary would take goes back to the front of the free list with
// the words it had, so the pool is left as it was; the block's header names target at once.
inline Offset StringArea::assign_new_block(TextDescriptor target, std::uint16_t n) {
    assert(!is_pool_descriptor(target) && "a temporary's block is handed to a variable");
    if (n == 0 || pool_free_ == 0 || in_area(reference(target))) return 0;
    const Offset block = take_block_at_search_start(n);
    if (block == 0) return 0;
    data_.set_word(static_cast<Offset>(block - 2), target.offset);
    data_.set_word(target.offset, n);
    data_.set_word(static_cast<Offset>(target.offset + 2), block);
    return block;
}

inline void StringArea::free_block(TextDescriptor d) {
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
    const std::uint16_t n = length(d);
    if (n == 0) return {};
    const Offset ref = reference(d);
    return {data_.at(ref), std::min<std::size_t>(n, 65536u - ref)};
}

inline Offset StringArea::pass_temporary(std::uint16_t n) {
    const std::uint32_t m = (n + 1u) & ~1u;
    if (n != 0 && pool_free_ != 0 && short_roads::enabled()) {
        short_roads::note(short_roads::Road::PassTemporary);
        if (search_start_ < closing() && free_header(search_start_) && data_.word(search_start_) - 1u >= m) {
            if (allocation_count_ != CountLimit) ++allocation_count_;
            return cut_and_free(search_start_, data_.word(search_start_), m);
        }
        if (const Offset first = pass_to_the_end(m); first != 0) return first;
        return pass_searching(m);
    }
    const TextDescriptor d = make_temporary(n);
    const Offset first = reference(d);
    release_temporary(d);
    return first;
}

inline void StringArea::return_to_pool(TextDescriptor d) {
    assert(is_temporary(d) && "only a temporary goes back to the pool");
    data_.set_word(static_cast<Offset>(d.offset + 2), FreeDescriptor);
    data_.set_word(d.offset, pool_free_);
    pool_free_ = d.offset;
}

inline std::uint32_t StringArea::split_remainder(Offset header, std::uint32_t h, std::uint32_t m) {
    const std::uint32_t after = header + 2u + m;
    if (h - 1u - m > 0) {
        data_.set_word(static_cast<Offset>(after), static_cast<std::uint16_t>(h - m - 2));
        mark_free(static_cast<Offset>(after));
    }
    search_start_ = static_cast<Offset>(after);
    return after;
}

inline std::uint32_t StringArea::write_passed(std::uint32_t at, const std::uint8_t* source, std::uint16_t n) {
    const std::uint32_t m = (n + 1u) & ~1u;
    data_.set_word(static_cast<Offset>(at), static_cast<std::uint16_t>(m + 1));
    mark_free(static_cast<Offset>(at));
    copy_apart(data_.at(static_cast<Offset>(at + 2)), source, n);
    return at + m + 2;
}

// Inline: a run of marquee steps above the hint passes every piece through it.
inline Offset StringArea::pass_above_hint(std::uint32_t m, std::uint32_t gap) {
    const std::uint32_t end = closing();
    for (std::uint32_t p = std::max(search_start_, hint_); p < end;) {
        const std::uint16_t h = data_.word(static_cast<Offset>(p));
        if (h - 1u >= m) {
            if (allocation_count_ != CountLimit) ++allocation_count_;
            return cut_and_free(static_cast<Offset>(p), h, m);
        }
        p += h + 1u;
    }
    return cut_and_free(hint_, join_to_the_end(gap), m);
}

inline Offset StringArea::cut_and_free(Offset header, std::uint32_t h, std::uint32_t m) {
    split_remainder(header, h, m);
    data_.set_word(header, static_cast<std::uint16_t>(m + 1));
    return static_cast<Offset>(header + 2);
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
