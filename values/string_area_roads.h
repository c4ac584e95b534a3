// The string area's short roads: each ends in the state that a general operation of string_area.h (or
// a sequence of them) leaves, in fewer steps, and is chosen only where that operation cannot fail in
// the way the road skips; with the short roads switched off none is taken. Their parts are the pass
// images (pass_images.h) and the cycle skipping (pass_cycles.h).
#pragma once

#include "values/pass_cycles.h"
#include "values/pass_images.h"
#include "values/short_roads.h"
#include "values/string_area.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>

namespace values {

// The roads over one area; made where they are used, as it holds only the area.
class AreaRoads {
  public:
    explicit AreaRoads(StringArea& area) : a_(area) { area.check_nothing_waits(); }

    // Shortens make_temporary (n) and release_temporary of it at once: the blocks, search start,
    // count and pool end as after the two. Returns the offset of its first byte, where the caller
    // copies the text, so that the area's bytes end the same too. Chosen for every n >= 1 while a pool
    // descriptor is free; the marquee's pieces printed one by one take it.
    Offset pass_temporary(std::uint16_t n);
    // Shortens three pass_temporary and the copies into them, where none of them can fail: the free
    // block at the search start holds all three, or nothing but free blocks lies above the hint and
    // they hold the largest. The blocks, search start, count, pool and bytes end as after them. The
    // sources lie outside free blocks. False, with nothing changed, in every other state: the caller
    // then passes them one by one, the way that may fail. The marquee's step takes it.
    bool pass_in_a_row(const std::array<std::uint16_t, 3>& counts,
                       const std::array<const std::uint8_t*, 3>& sources);

    // The rooms in which runs of pass_in_a_row cannot fail, 0 where there is none (or the roads are
    // off). The bytes from the search start to the end of the free block there, when a free temporary
    // descriptor waits: passes whose blocks (pass_bytes) fit in them one after another are each cut
    // from that block.
    std::uint32_t room_for_passes() const;
    // The bytes from the hint to the closing word when nothing but free blocks lies there and a free
    // temporary descriptor waits: passes whose largest block fits in them are each cut there, and the
    // passes keep that state.
    std::uint32_t room_above_hint() const {
        return a_.pool_free_ == 0 || !short_roads::enabled() ? 0 : free_above_hint();
    }
    // When a free temporary descriptor waits, the bytes of the free blocks that run to the closing
    // word, which all free blocks together hold at least: a pass whose largest block fits in them less
    // a header cannot fail, wherever its search must go, as a compaction gathers every free block.
    std::uint32_t room_by_search() const {
        return a_.pool_free_ == 0 || !short_roads::enabled() ? 0 : a_.closing() - a_.free_run_;
    }
    // The bytes a pass of pieces of these lengths cuts: a header and an even size for each piece
    // that is not empty.
    static std::uint32_t pass_bytes(const std::array<std::uint16_t, 3>& counts) {
        std::uint32_t bytes = 0;
        for (const std::uint16_t n : counts)
            bytes += n == 0 ? 0 : ((n + 1u) & ~1u) + 2;
        return bytes;
    }
    // Shortens pass_in_a_row for each pass of a run of the three pieces of one text, of n bytes at text
    // (outside free blocks), as the cuts give them, where the run's blocks fit in room_for_passes():
    // the blocks, search start, count and bytes end as after each pass in turn. Laid down a period of
    // steps at a time where the run repeats its steps (the period images), and the steps after the last
    // whole period from the image they begin.
    void pass_cut_run(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run);
    // The same for a run whose largest piece's block fits in room_above_hint(): each pass is cut above
    // the hint, the free bytes above the hint counted once. Over a small gap the whole cycles of a long
    // run, which end where they start, are skipped (the cycle skipping).
    void pass_cut_run_above_hint(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run);
    // The cuts of runs above the hint found to end where they started; for tests.
    std::uint64_t cuts_skipped() const { return a_.cycles_.cuts_skipped(); }

  private:
    friend class NewBlockRun;
    static constexpr std::uint8_t kCountLimit = StringArea::kCountLimit;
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
    // Writes a passed piece's free block at at, the n bytes from source after its header; the offset
    // after the block.
    static std::uint32_t write_passed(DataArea& data, FreeHeaderMap& map, std::uint32_t at,
                                      const std::uint8_t* source, std::uint16_t n);
    // What cutting passes from the free block that ends at end leaves once they reach at: the
    // remainder's free header, the search there and the count raised by the passes.
    void end_passes(std::uint32_t at, std::uint32_t end, unsigned passes);
    // The bytes from the hint to the closing word when only free blocks lie there, 0 otherwise.
    std::uint32_t free_above_hint() const;
    // All that passes above the hint may change, the gap of this many bytes from the hint up: they
    // write only the gap's bytes and its bits of the map. The map's words over it hold no other bit,
    // since nothing below the hint is free and nothing lies past the closing word.
    GapView gap_view(std::uint32_t gap) const;
    // All the area's state, which the replay of a skipped cycle compares: the data area's bytes, the
    // search state, the pool's head and the map.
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
    // What a pass's cut leaves after the m bytes of the free block at header, whose value is h: the
    // remainder's free header when any byte remains, and the search start there. Returns that offset.
    std::uint32_t split_remainder(Offset header, std::uint32_t h, std::uint32_t m);

    StringArea& a_;
};

// Shortens make_temporary (n) and assign_text of it to a variable, one text after another, each cut
// from what the cuts before left of the free block at the search start, where none can fail: the search state
// is held here, where the byte copies between the cuts cannot reach it, and finish stores it, the last
// remainder's header and its mark once. Each cut would move the search start, and a hint or a free run that
// stood at the cut block, to the remainder, so they end on the last remainder; a hint or a free run inside
// the block is no state of a sound area, and there nothing is cut. Nothing else may use the area from the
// first cut to finish. The loader's runs of plain items take it.
class NewBlockRun {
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

    // make_text of each text that next (k) gives and assign_text of it to slot k of a table of
    // variables from first on (a descriptor's 4 bytes apart), at most `slots` of them, as long as the
    // slot holds no block of the area and a remainder is left after the text's block, which is then
    // the free block at the search start. The texts' bytes lie outside that free block. The number of
    // texts assigned; the run stops, with nothing changed for it, at an empty text, an exact fit or a
    // slot that holds a block. The state is held in locals here, where the byte stores of the copies
    // cannot reach it.
    template <typename Next> std::size_t assign_run(TextDescriptor first, std::size_t slots, Next next) {
        std::uint8_t* const bytes = data_.at(0);
        slots = slots_below_top(first, slots);
        const std::uint32_t span = top_ - bottom_;
        // The free block ends before at_ + h_ + 1, and every cut leaves a remainder of a header at
        // least: the remainder's header, an even offset, lies at `last` at most.
        const std::uint32_t last = at_ + h_ - 1;
        std::uint32_t at = at_;
        std::uint32_t target = first.offset;
        std::size_t k = 0;
        for (; k < slots; ++k, target += 4) {
            const std::span<const std::uint8_t> text = next(k);
            const std::uint32_t n = static_cast<std::uint32_t>(text.size());
            const std::uint32_t after = at + 2 + ((n + 1u) & ~1u);
            assert(!StringArea::is_pool_descriptor(TextDescriptor{static_cast<Offset>(target)}) &&
                   "a temporary's block is handed to a variable");
            std::uint32_t descriptor = descriptor_at(bytes, target);
            // A reference from bottom_ to top_ is a block of the area that the slot holds.
            if (n - 1u >= 0xFFFF || after > last || static_cast<Offset>((descriptor >> 16) - bottom_) <= span)
                break;
            data_.set_word(static_cast<Offset>(at), static_cast<Offset>(target));
            descriptor = n | (at + 2u) << 16;
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(bytes + target, &descriptor, sizeof descriptor);
            else
                data_.set_double_word(static_cast<Offset>(target), descriptor);
            copy_entry_bytes(bytes + at + 2, text.data(), text.size());
            at = after;
        }
        h_ = last + 1 - at;
        at_ = static_cast<Offset>(at);
        cuts_ += static_cast<std::uint32_t>(k);
        return k;
    }
    void finish() {
        if (cuts_ == 0) return;
        short_roads::note(short_roads::Road::NewBlockRun);
        data_.set_word(at_, static_cast<std::uint16_t>(h_));
        area_.free_headers_.move_free(first_, at_);
        area_.search_start_ = at_;
        if (area_.hint_ == first_) area_.hint_ = at_;
        if (area_.free_run_ <= first_) area_.free_run_ = at_;
        area_.allocation_count_ = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(area_.allocation_count_ + cuts_, AreaRoads::kCountLimit));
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

// The inline bodies: the loader takes a block for every entry, and the marquee passes three pieces at
// every step of the sort.

inline Offset AreaRoads::pass_temporary(std::uint16_t n) {
    const std::uint32_t m = (n + 1u) & ~1u;
    if (n == 0 || a_.pool_free_ == 0 || !short_roads::enabled()) {
        const TextDescriptor d = a_.make_temporary(n);
        const Offset first = a_.reference(d);
        a_.release_temporary(d);
        return first;
    }
    short_roads::note(short_roads::Road::PassTemporary);
    const Offset at = a_.search_start_;
    if (at < a_.closing() && a_.free_header(at) && a_.data_.word(at) - 1u >= m) {
        if (a_.allocation_count_ != kCountLimit) ++a_.allocation_count_;
        return cut_and_free(at, a_.data_.word(at), m);
    }
    if (const Offset first = pass_to_the_end(m); first != 0) return first;
    return pass_searching(m);
}

inline std::uint32_t AreaRoads::split_remainder(Offset header, std::uint32_t h, std::uint32_t m) {
    const std::uint32_t after = header + 2u + m;
    if (h - 1u - m > 0) {
        a_.data_.set_word(static_cast<Offset>(after), static_cast<std::uint16_t>(h - m - 2));
        a_.mark_free(static_cast<Offset>(after));
    }
    a_.search_start_ = static_cast<Offset>(after);
    return after;
}

inline std::uint32_t AreaRoads::write_passed(DataArea& data, FreeHeaderMap& map, std::uint32_t at,
                                             const std::uint8_t* source, std::uint16_t n) {
    const std::uint32_t m = (n + 1u) & ~1u;
    data.set_word(static_cast<Offset>(at), static_cast<std::uint16_t>(m + 1));
    map.mark_free(at);
    copy_apart(data.at(static_cast<Offset>(at + 2)), source, n);
    return at + m + 2;
}

// Inline: a run of marquee steps above the hint passes every piece through it.
inline Offset AreaRoads::pass_above_hint(std::uint32_t m, std::uint32_t gap) {
    const std::uint32_t end = a_.closing();
    for (std::uint32_t p = std::max(a_.search_start_, a_.hint_); p < end;) {
        const std::uint16_t h = a_.data_.word(static_cast<Offset>(p));
        if (h - 1u >= m) {
            if (a_.allocation_count_ != kCountLimit) ++a_.allocation_count_;
            return cut_and_free(static_cast<Offset>(p), h, m);
        }
        p += h + 1u;
    }
    return cut_and_free(a_.hint_, join_to_the_end(gap), m);
}

inline Offset AreaRoads::cut_and_free(Offset header, std::uint32_t h, std::uint32_t m) {
    split_remainder(header, h, m);
    a_.data_.set_word(header, static_cast<std::uint16_t>(m + 1));
    return static_cast<Offset>(header + 2);
}

} // namespace values
