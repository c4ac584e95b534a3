// The one switch over every short road of the program (a second, shorter way beside a general
// operation that ends in the same state), and a count of the roads taken. With the switch off every
// operation takes its general road, so a suite run both ways shows the short roads change nothing.
#pragma once

#include "platform/pc/built_roads.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace values::short_roads {

// Each short road, counted where it does its work rather than where it is chosen, so that a road the
// switch does not reach shows as a count while the switch is off.
enum class Road : std::uint8_t {
    NewBlockRun,        // the loader's run of blocks cut at the search start
    PassTemporary,      // a temporary made and released at once
    PassInARow,         // the marquee's three pieces passed as one
    PassCutRun,         // a run of passes cut from the block at the search start
    PeriodImage,        // a period of a run laid down as one image
    PassRunAboveHint,   // a run of passes above the hint
    CycleSkip,          // the whole cycles of such a run skipped
    MarqueeDirectStep,  // a marquee step's net effect made at once
    MarqueeRun,         // marquee steps whose effects wait for the settling
    MarqueeWholeStep,   // a step with a whole position, in integers
    LoaderRun,          // entries loaded straight from the record
    LoaderIntegerCount, // the loader's count kept as an integer
    WriterRun,          // lines written straight into the record
    WriterIntegerIndex, // the writer's index kept as an integer
    PlainItem,          // an item taken whole from the record
    DiskLine,           // a disk file's line put without the byte level
    QuietScan,          // a sort scan that polls only at the display's turns
    PeriodStart,        // the first steps of a period laid down from its image
    EndAtOnce,          // the program ended by the host where it ends, without unwinding to main
    PlainItemStart,     // an item's plain bytes to the record's end taken before the next record
    Count
};
inline constexpr std::size_t kRoads = static_cast<std::size_t>(Road::Count);

namespace detail {
inline bool on = platform::kShortRoadsBuilt;
inline std::array<std::uint64_t, kRoads> taken{};
} // namespace detail

// Whether the short roads may be taken; read where each one is chosen.
inline bool enabled() {
    return detail::on;
}
// For tests and for a run of the suite with every road off; a job reads it as it goes, so it is set
// before one starts.
inline void set_enabled(bool on) {
    detail::on = on;
}
inline void note(Road road) {
    ++detail::taken[static_cast<std::size_t>(road)];
}
inline std::uint64_t taken(Road road) {
    return detail::taken[static_cast<std::size_t>(road)];
}
inline std::uint64_t taken_in_all() {
    std::uint64_t all = 0;
    for (const std::uint64_t count : detail::taken)
        all += count;
    return all;
}

} // namespace values::short_roads
