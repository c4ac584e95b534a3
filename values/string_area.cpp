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

void StringArea::pool_exhausted() {
    control::raise_error(control::error::StringFormulaTooComplex);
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
    if (allocation_count_ != CountLimit) ++allocation_count_;
    for (;;) {
        const std::uint32_t found = walk_for(search_start_, m);
        if (found != closing()) return found;
        const std::uint8_t count = allocation_count_;
        allocation_count_ = 0;
        if (count < kMergeThreshold) {
            compact_area();
            if (search_start_ != closing() && data_.word(search_start_) - 1u >= m) return search_start_;
            control::raise_error(control::error::OutOfStringSpace);
        }
        merge_free_blocks();
    }
}

// Making the temporary and releasing it would hand its descriptor back to the pool with the words it
// had, free the block's header again and leave the hint where it was: what cutting the block and
// freeing it at once leaves.
Offset StringArea::pass_searching(std::uint32_t m) {
    const std::uint32_t found = search_for_block(m);
    return cut_and_free(static_cast<Offset>(found), data_.word(static_cast<Offset>(found)), m);
}

// The search of such a pass finds no free block with room from its start up and sets the count to 0.
// Below the merge threshold it compacts, from it on it merges and walks again from the bottom: either
// way the free blocks from the hint up become one, which reaches the closing word, and the pass cuts
// its block from that one's bottom. Nothing below the hint is touched.
std::uint32_t StringArea::room_at_the_end(std::uint32_t m) const {
    const std::uint32_t end = closing();
    const std::uint32_t from = std::max(search_start_, hint_);
    for (std::uint32_t p = hint_; p < end;) {
        const std::uint16_t h = data_.word(static_cast<Offset>(p));
        if ((h & 1u) == 0 || (p >= from && h - 1u >= m)) return 0; // a block to slide or to take
        p += h + 1u;
    }
    const std::uint32_t gap = end - hint_;
    return gap < m + 2 ? 0 : gap; // without room even then the general way raises the failure
}

// The free blocks from the hint up made one, as the search that ran to the end leaves them.
std::uint32_t StringArea::join_to_the_end(std::uint32_t gap) {
    allocation_count_ = 0;
    forget_free_from(hint_);
    mark_free(hint_);
    free_run_ = hint_;
    return gap - 1;
}

// The block's own bit stays in the map; its followers stop being headers.
void StringArea::join_from(std::uint32_t header) {
    data_.set_word(static_cast<Offset>(header), static_cast<std::uint16_t>(closing() - header - 1));
    forget_free_from(header + 2);
    free_run_ = static_cast<Offset>(header);
}

Offset StringArea::pass_to_the_end(std::uint32_t m) {
    const std::uint32_t gap = room_at_the_end(m);
    if (gap == 0) return 0;
    return cut_and_free(hint_, join_to_the_end(gap), m);
}

// Two states make every pass of the three computable and unable to fail. The block at the search
// start has room for all of them: each pass after the first finds the remainder its predecessor left
// there, so the block has room for all when h + 1 >= the bytes of all their blocks, and the net
// effect is written at once. Or nothing but free blocks lies above the hint, with room for the
// largest piece: each pass then takes the first of them with room from the search start up, or,
// finding none, joins them all at the end as the search's merge or compaction would.
bool StringArea::pass_in_a_row(const std::array<std::uint16_t, 3>& counts,
                               const std::array<const std::uint8_t*, 3>& sources) {
    const std::uint32_t m0 = rounded_even(counts[0]);
    const std::uint32_t m1 = rounded_even(counts[1]);
    const std::uint32_t m2 = rounded_even(counts[2]);
    const unsigned passes =
        (counts[0] != 0 ? 1u : 0u) + (counts[1] != 0 ? 1u : 0u) + (counts[2] != 0 ? 1u : 0u);
    if (!short_roads::enabled()) return false;
    if (passes == 0) return true;
    if (pool_free_ == 0) return false;
    // An empty piece takes no block: its m is 0 and it has no header.
    const std::uint32_t blocks = m0 + m1 + m2 + 2 * passes;
    std::uint32_t at = search_start_;
    if (at < closing() && free_header(at) && data_.word(static_cast<Offset>(at)) + 1u >= blocks) {
        const std::uint32_t end = at + data_.word(static_cast<Offset>(at)) + 1u;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            if (counts[k] != 0) at = write_passed(at, sources[k], counts[k]);
        }
        end_passes(at, end, passes);
        short_roads::note(short_roads::Road::PassInARow);
        return true;
    }
    const std::uint32_t largest = std::max({m0, m1, m2});
    const std::uint32_t gap = free_above_hint();
    if (gap < largest + 2) return false;
    short_roads::note(short_roads::Road::PassInARow);
    // A piece may be cut where the one before lay, so each is copied before the next is passed.
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (counts[k] != 0)
            copy_apart(data_.at(pass_above_hint(rounded_even(counts[k]), gap)), sources[k], counts[k]);
    }
    return true;
}

// Each pass's remainder header lies where the next pass writes its first block's header, so only the
// last one is written.
void StringArea::end_passes(std::uint32_t at, std::uint32_t end, unsigned passes) {
    if (at != end) {
        data_.set_word(static_cast<Offset>(at), static_cast<std::uint16_t>(end - at - 1));
        mark_free(static_cast<Offset>(at));
    }
    search_start_ = static_cast<Offset>(at);
    allocation_count_ = static_cast<std::uint8_t>(std::min(allocation_count_ + passes, unsigned{CountLimit}));
}

std::uint32_t StringArea::room_for_passes() const {
    const Offset at = search_start_;
    if (pool_free_ == 0 || !short_roads::enabled() || at >= closing() || !free_header(at)) return 0;
    return data_.word(at) + 1u;
}

// A run is laid down a period of steps at a time where it repeats its steps, and the rest piece by
// piece.
void StringArea::pass_cut_run(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run) {
    if (run.empty()) return;
    assert(room_for_passes() != 0 && "the run is cut from the free block at the search start");
    short_roads::note(short_roads::Road::PassCutRun);
    std::uint32_t at = search_start_;
    const std::uint32_t end = at + data_.word(static_cast<Offset>(at)) + 1u;
    unsigned passes = 0;
    images_.use_text(text, n);
    std::uint8_t* bytes = data_.at(0);
    std::size_t k = 0;
    // An image's laid bytes may reach past its blocks.
    const auto fits = [&](std::uint32_t laid) { return at + laid <= data_.size(); };
    for (std::size_t steps = 0; k < run.size(); k += steps) {
        const PassImages::PeriodImage* period = images_.period(text, n, run.subspan(k), steps);
        if (period == nullptr || !fits(period->laid_bytes())) break;
        short_roads::note(short_roads::Road::PeriodImage);
        period->lay_down(bytes, at, free_headers_);
        at += period->size();
        passes += period->blocks();
    }
    for (; k < run.size(); ++k) {
        for (const CutPiece& piece : pieces_of(run[k], n)) {
            if (piece.count == 0) continue;
            at = write_passed(at, text + piece.from, static_cast<std::uint16_t>(piece.count));
            ++passes;
        }
    }
    assert(at <= end && "the run fits in the block");
    free_headers_.summarise_span(search_start_, at);
    end_passes(at, end, passes);
}

// The search start may move below a piece cut before, so each piece is copied before the next is cut.
void StringArea::pass_cut_run_above_hint(const std::uint8_t* text, std::uint16_t n,
                                         std::span<const PassCuts> run) {
    if (run.empty()) return;
    const std::uint32_t gap = free_above_hint();
    assert(gap != 0 && pool_free_ != 0 && "the run is cut above the hint");
    short_roads::note(short_roads::Road::PassRunAboveHint);
    const auto pass = [&](const PassCuts& cuts) {
        for (const CutPiece& piece : pieces_of(cuts, n)) {
            if (piece.count == 0) continue;
            const std::uint32_t m = rounded_even(piece.count);
            assert(m + 2 <= gap && "the piece fits above the hint");
            copy_apart(data_.at(pass_above_hint(m, gap)), text + piece.from, piece.count);
        }
    };
    cycles_.pass_run(
        run, pass, [&] { return gap_view(gap); }, [&] { return whole_state(); });
}

StringArea::WholeState StringArea::whole_state() const {
    return {std::vector<std::uint8_t>(data_.at(0), data_.at(0) + data_.size()),
            {bottom_, top_, search_start_, hint_, free_run_, pool_free_},
            allocation_count_,
            free_headers_};
}

std::uint32_t StringArea::free_above_hint() const {
    const std::uint32_t end = closing();
    for (std::uint32_t p = hint_; p < end;) {
        const std::uint16_t h = data_.word(static_cast<Offset>(p));
        if ((h & 1u) == 0) return 0;
        p += h + 1u;
    }
    return end - hint_;
}

// Only free blocks can join, so the pass goes from one free block to the next through the map; each
// follower that joins its predecessor stops being a header.
void StringArea::merge_free_blocks() {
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
        control::raise_error(control::error::OutOfMemory);
    const std::uint16_t h = static_cast<std::uint16_t>(data_.word(free_header) - m);
    data_.set_word(free_header, h);
    data_.set_word(static_cast<Offset>(free_header + h + 1), kClosingWord);
    top_ = static_cast<Offset>(top_ - m);
    return static_cast<Offset>(top_ + 1);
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
