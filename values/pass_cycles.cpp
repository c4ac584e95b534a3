#include "values/pass_cycles.h"

#include <cstring>

namespace values {

// The cheap words first: the search start and the count differ between most boundaries.
bool PassCycles::same(const Snapshot& kept, const GapView& now) {
    return kept.search_start == now.search_start && kept.count == now.count &&
           kept.free_run == now.free_run && std::memcmp(kept.bytes.data(), now.bytes, now.size) == 0 &&
           std::memcmp(kept.map.data(), now.map, now.map_words * sizeof(std::uint64_t)) == 0;
}

// The nearest repeat is taken, the shortest cycle. A run's gap keeps its size, so the snapshots
// compare only as many bytes and map words as it has.
unsigned PassCycles::record(const GapView& now) {
    const unsigned reach = std::min(taken_, kKept);
    for (unsigned back = 1; back <= reach; ++back) {
        if (same(kept_[(taken_ - back) % kKept], now)) return back;
    }
    Snapshot& next = kept_[taken_ % kKept];
    std::memcpy(next.bytes.data(), now.bytes, now.size);
    std::memcpy(next.map.data(), now.map, now.map_words * sizeof(std::uint64_t));
    next.search_start = now.search_start;
    next.count = now.count;
    next.free_run = now.free_run;
    ++taken_;
    return 0;
}

} // namespace values
