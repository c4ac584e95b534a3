#include "values/string_area_roads.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace values {
namespace {

std::uint32_t rounded_even(std::uint32_t n) {
    return (n + 1u) & ~1u;
}

} // namespace

// Making the temporary and releasing it would hand its descriptor back to the pool with the words it
// had, free the block's header again and leave the hint where it was: what cutting the block and
// freeing it at once leaves.
Offset AreaRoads::pass_searching(std::uint32_t m) {
    const std::uint32_t found = a_.search_for_block(m);
    return cut_and_free(static_cast<Offset>(found), a_.data_.word(static_cast<Offset>(found)), m);
}

// The search of such a pass finds no free block with room from its start up and sets the count to 0.
// Below the merge threshold it compacts, from it on it merges and walks again from the bottom: either
// way the free blocks from the hint up become one, which reaches the closing word, and the pass cuts
// its block from that one's bottom. Nothing below the hint is touched.
std::uint32_t AreaRoads::room_at_the_end(std::uint32_t m) const {
    const std::uint32_t end = a_.closing();
    const std::uint32_t from = std::max(a_.search_start_, a_.hint_);
    for (std::uint32_t p = a_.hint_; p < end;) {
        const std::uint16_t h = a_.data_.word(static_cast<Offset>(p));
        if ((h & 1u) == 0 || (p >= from && h - 1u >= m)) return 0; // a block to slide or to take
        p += h + 1u;
    }
    const std::uint32_t gap = end - a_.hint_;
    return gap < m + 2 ? 0 : gap; // without room even then the general way raises the failure
}

// The free blocks from the hint up made one, as the search that ran to the end leaves them.
std::uint32_t AreaRoads::join_to_the_end(std::uint32_t gap) {
    a_.allocation_count_ = 0;
    a_.forget_free_from(a_.hint_);
    a_.mark_free(a_.hint_);
    a_.free_run_ = a_.hint_;
    return gap - 1;
}

Offset AreaRoads::pass_to_the_end(std::uint32_t m) {
    const std::uint32_t gap = room_at_the_end(m);
    if (gap == 0) return 0;
    return cut_and_free(a_.hint_, join_to_the_end(gap), m);
}

// Two states make every pass of the three computable and unable to fail. The block at the search
// start has room for all of them: each pass after the first finds the remainder its predecessor left
// there, so the block has room for all when h + 1 >= the bytes of all their blocks, and the net
// effect is written at once. Or nothing but free blocks lies above the hint, with room for the
// largest piece: each pass then takes the first of them with room from the search start up, or,
// finding none, joins them all at the end as the search's merge or compaction would.
bool AreaRoads::pass_in_a_row(const std::array<std::uint16_t, 3>& counts,
                              const std::array<const std::uint8_t*, 3>& sources) {
    const std::uint32_t m0 = rounded_even(counts[0]);
    const std::uint32_t m1 = rounded_even(counts[1]);
    const std::uint32_t m2 = rounded_even(counts[2]);
    const unsigned passes =
        (counts[0] != 0 ? 1u : 0u) + (counts[1] != 0 ? 1u : 0u) + (counts[2] != 0 ? 1u : 0u);
    if (!short_roads::enabled()) return false;
    if (passes == 0) return true;
    if (a_.pool_free_ == 0) return false;
    // An empty piece takes no block: its m is 0 and it has no header.
    const std::uint32_t blocks = m0 + m1 + m2 + 2 * passes;
    std::uint32_t at = a_.search_start_;
    if (at < a_.closing() && a_.free_header(at) && a_.data_.word(static_cast<Offset>(at)) + 1u >= blocks) {
        const std::uint32_t end = at + a_.data_.word(static_cast<Offset>(at)) + 1u;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            if (counts[k] != 0) at = write_passed(a_.data_, a_.free_headers_, at, sources[k], counts[k]);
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
            copy_apart(a_.data_.at(pass_above_hint(rounded_even(counts[k]), gap)), sources[k], counts[k]);
    }
    return true;
}

// Each pass's remainder header lies where the next pass writes its first block's header, so only the
// last one is written.
void AreaRoads::end_passes(std::uint32_t at, std::uint32_t end, unsigned passes) {
    if (at != end) {
        a_.data_.set_word(static_cast<Offset>(at), static_cast<std::uint16_t>(end - at - 1));
        a_.mark_free(static_cast<Offset>(at));
    }
    a_.search_start_ = static_cast<Offset>(at);
    a_.allocation_count_ =
        static_cast<std::uint8_t>(std::min(a_.allocation_count_ + passes, unsigned{kCountLimit}));
}

std::uint32_t AreaRoads::room_for_passes() const {
    const Offset at = a_.search_start_;
    if (a_.pool_free_ == 0 || !short_roads::enabled() || at >= a_.closing() || !a_.free_header(at)) return 0;
    return a_.data_.word(at) + 1u;
}

// A run is laid down a period of steps at a time where it repeats its steps, then as many steps as
// begin an image, and the rest piece by piece.
void AreaRoads::pass_cut_run(const std::uint8_t* text, std::uint16_t n, std::span<const PassCuts> run) {
    if (run.empty()) return;
    assert(room_for_passes() != 0 && "the run is cut from the free block at the search start");
    short_roads::note(short_roads::Road::PassCutRun);
    // The parts are held in locals: the byte stores could otherwise reach the area's fields.
    DataArea& data = a_.data_;
    FreeHeaderMap& map = a_.free_headers_;
    PassImages& images = a_.images_;
    const std::uint32_t first = a_.search_start_;
    std::uint32_t at = first;
    const std::uint32_t end = at + data.word(static_cast<Offset>(at)) + 1u;
    unsigned passes = 0;
    images.use_text(text, n);
    std::uint8_t* bytes = data.at(0);
    std::size_t k = 0;
    // An image's laid bytes may reach past its blocks.
    const std::uint32_t size = data.size();
    for (std::size_t steps = 0; k < run.size();) {
        const PassImages::PeriodImage* period = images.period(text, n, run.subspan(k), steps);
        if (period == nullptr || at + period->laid_bytes() > size) break;
        // The same period again, where the run repeats the steps just laid, without looking it up.
        const std::size_t bytes_of_steps = steps * sizeof(PassCuts);
        do {
            short_roads::note(short_roads::Road::PeriodImage);
            period->lay_down(bytes, at, map);
            at += period->size();
            passes += period->blocks();
            k += steps;
        } while (k + steps <= run.size() && at + period->laid_bytes() <= size &&
                 std::memcmp(&run[k], &run[k - steps], bytes_of_steps) == 0);
    }
    // What is left of a period, or where the run leaves one: its first steps from the image.
    if (std::size_t steps = 0; k < run.size()) {
        if (const PassImages::PeriodImage* image = images.first_steps(run.subspan(k), steps);
            image != nullptr) {
            short_roads::note(short_roads::Road::PeriodStart);
            const auto passed = static_cast<unsigned>(steps);
            image->lay_first(bytes, at, map, passed);
            at += image->size_of(passed);
            passes += image->blocks_of(passed);
            k += steps;
        }
    }
    for (; k < run.size(); ++k) {
        for (const CutPiece& piece : pieces_of(run[k], n)) {
            if (piece.count == 0) continue;
            at = write_passed(data, map, at, text + piece.from, static_cast<std::uint16_t>(piece.count));
            ++passes;
        }
    }
    assert(at <= end && "the run fits in the block");
    map.summarise_span(first, at);
    end_passes(at, end, passes);
}

// The search start may move below a piece cut before, so each piece is copied before the next is cut.
void AreaRoads::pass_cut_run_above_hint(const std::uint8_t* text, std::uint16_t n,
                                        std::span<const PassCuts> run) {
    if (run.empty()) return;
    const std::uint32_t gap = free_above_hint();
    assert(gap != 0 && a_.pool_free_ != 0 && "the run is cut above the hint");
    short_roads::note(short_roads::Road::PassRunAboveHint);
    const auto pass = [&](const PassCuts& cuts) {
        for (const CutPiece& piece : pieces_of(cuts, n)) {
            if (piece.count == 0) continue;
            const std::uint32_t m = rounded_even(piece.count);
            assert(m + 2 <= gap && "the piece fits above the hint");
            copy_apart(a_.data_.at(pass_above_hint(m, gap)), text + piece.from, piece.count);
        }
    };
    a_.cycles_.pass_run(
        run, pass, [&] { return gap_view(gap); }, [&] { return whole_state(); });
}

AreaRoads::WholeState AreaRoads::whole_state() const {
    return {std::vector<std::uint8_t>(a_.data_.at(0), a_.data_.at(0) + a_.data_.size()),
            {a_.bottom_, a_.top_, a_.search_start_, a_.hint_, a_.free_run_, a_.pool_free_},
            a_.allocation_count_,
            a_.free_headers_};
}

std::uint32_t AreaRoads::free_above_hint() const {
    const std::uint32_t end = a_.closing();
    for (std::uint32_t p = a_.hint_; p < end;) {
        const std::uint16_t h = a_.data_.word(static_cast<Offset>(p));
        if ((h & 1u) == 0) return 0;
        p += h + 1u;
    }
    return end - a_.hint_;
}

GapView AreaRoads::gap_view(std::uint32_t gap) const {
    return {a_.data_.at(a_.hint_),
            gap,
            a_.free_headers_.words_from(a_.hint_),
            (a_.closing() >> 7) - (a_.hint_ >> 7) + 1u,
            a_.search_start_,
            a_.allocation_count_,
            a_.free_run_};
}

} // namespace values
