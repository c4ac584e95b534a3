// The cycles of a long run of passes above the hint: snapshots of everything such passes change,
// taken at the run's period boundaries, and the whole cycles skipped once a snapshot repeats. A
// skip is now and then replayed, one cycle of it, and the whole state compared, so that a snapshot
// that misses something a pass changes is found.
#pragma once

#include "control/failure.h"
#include "values/data_area.h"
#include "values/short_roads.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace values {

// All that passes above the hint may change: the bytes from the hint to the closing word, the words
// of the map of free headers that hold the bits over them, the search start, the allocation count
// and where the run of free blocks to the closing word begins.
struct GapView {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    const std::uint64_t* map = nullptr;
    std::uint32_t map_words = 0;
    Offset search_start = 0;
    std::uint8_t count = 0;
    Offset free_run = 0;
};

class PassCycles {
  public:
    // Gaps up to this many bytes are snapshot; a run over a larger one is passed as it stands.
    static constexpr std::uint32_t kLargestGap = 256;
    // A repeat is looked for among the snapshots of this many period boundaries before.
    static constexpr unsigned kKept = 16;
    // The map's words over such a gap: it may straddle a word's boundary at each end.
    static constexpr std::uint32_t kMapWords = kLargestGap / 128 + 1;

    // Passes the run through pass, a cut at a time. Where the gap is small and the run opens with a
    // repeating stretch of cuts, the state is read through view at each boundary of its period; once
    // it equals the state at an earlier one, the passes from there on repeat with it, and every whole
    // cycle that the stretch still holds ends where it starts: those are skipped. Every view shows
    // the same bytes, which passes do not leave: the gap stays where it is. whole gives all the
    // state there is, comparable with ==: a skip that is replayed must find it as it was after one
    // cycle, or the run stops with the internal error of a corrupt string space.
    template <typename Cut, typename Pass, typename View, typename Whole>
    void pass_run(std::span<const Cut> run, Pass&& pass, View&& view, Whole&& whole);
    // The cuts all runs so far skipped; for tests.
    std::uint64_t cuts_skipped() const { return cuts_skipped_; }
    // Every this many skips, the first included, one is replayed; 0 for none. Debug and sanitizer
    // builds replay every 4th, the others none, as the check costs a copy of all the state; tests set
    // it for one scope.
    static unsigned replay_every() { return replay_every_skips; }
    static void set_replay_every(unsigned every) { replay_every_skips = every; }

  private:
    struct Snapshot {
        std::array<std::uint8_t, kLargestGap> bytes;
        std::array<std::uint64_t, kMapWords> map;
        Offset search_start;
        std::uint8_t count;
        Offset free_run;
    };
    // Passes the cuts of one cycle from at and finds the whole state as it was before them.
    template <typename PassFrom, typename Whole>
    [[gnu::noinline]] static void replay_cycle(PassFrom& pass_from, Whole& whole, std::size_t at,
                                               std::size_t cycle) {
        const auto before = whole();
        pass_from(at, at + cycle);
        if (!(whole() == before)) throw control::InternalStop{"Internal Error - String Space Corrupt"};
    }
    // Keeps the state at the next boundary; the periods back to a boundary with the same state, or 0
    // when none of the kept ones had it.
    unsigned record(const GapView& now);
    static bool same(const Snapshot& kept, const GapView& now);

    // Only the snapshots taken in this run are read: the rest stay untouched, so the machine's fresh
    // memory makes no page for them until a run takes them.
    std::array<Snapshot, kKept> kept_;
    unsigned taken_ = 0;
    std::uint64_t cuts_skipped_ = 0;
    std::uint64_t skips_ = 0;
#ifdef NDEBUG
    static inline unsigned replay_every_skips = 0;
#else
    static inline unsigned replay_every_skips = 4;
#endif
};

// The period is the first cut after the first that repeats it, and the stretch runs as far as every
// cut repeats the one a period before: a marquee's cuts repeat with its position.
template <typename Cut, typename Pass, typename View, typename Whole>
void PassCycles::pass_run(std::span<const Cut> run, Pass&& pass, View&& view, Whole&& whole) {
    const auto pass_from = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            pass(run[k]);
    };
    const GapView first = view();
    if (run.empty() || first.size > kLargestGap) return pass_from(0, run.size());
    assert(first.map_words <= kMapWords && "the map's words over a small gap");
    const auto opening = run.begin() + 1;
    const auto period = static_cast<std::size_t>(std::find(opening, run.end(), run[0]) - run.begin());
    // Mostly the whole run repeats its period, which one comparison of its bytes finds.
    static_assert(std::has_unique_object_representations_v<Cut>, "cuts compare as their bytes");
    const bool repeats = period < run.size() && std::memcmp(run.data() + period, run.data(),
                                                            (run.size() - period) * sizeof(Cut)) == 0;
    const auto stretch =
        repeats ? run.size()
                : static_cast<std::size_t>(
                      std::mismatch(run.begin() + static_cast<std::ptrdiff_t>(period), run.end(), run.begin())
                          .first -
                      run.begin());
    std::size_t at = 0;
    taken_ = 0;
    for (; at + period < stretch; at += period) {
        const GapView now = view();
        assert(now.bytes == first.bytes && now.size == first.size && "the gap stays where it is");
        if (const unsigned periods = record(now); periods != 0) {
            // The state here repeats the one this many cuts before, and so does every pass after it.
            const std::size_t cycle = periods * period;
            std::size_t skipped = (stretch - at) / cycle * cycle;
            if (replay_every_skips != 0 && skipped != 0 && skips_++ % replay_every_skips == 0) [[unlikely]] {
                replay_cycle(pass_from, whole, at, cycle);
                at += cycle;
                skipped -= cycle;
            }
            cuts_skipped_ += skipped;
            short_roads::note(short_roads::Road::CycleSkip);
            at += skipped;
            break;
        }
        pass_from(at, at + period);
    }
    pass_from(at, run.size());
}

} // namespace values
