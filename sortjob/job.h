// The job's own state as its steps share it: the machine, the constants laid out at start, and the
// counts that tests read to check the sort's figures.
#pragma once

#include "machine/system.h"
#include "sortjob/job_data.h"

#include <array>
#include <cstdint>

namespace sortjob {

struct SortCounters {
    std::uint64_t comparisons = 0;
    std::uint64_t exchanges = 0; // every exchange, of both passes
    std::uint64_t partition_exchanges = 0;
    std::uint64_t marquee_calls = 0; // over the whole job, the driver's first call included
    int greatest_depth = 0;
};

// A marquee position and the Number that holds it, as a direct step last stored it: while P holds
// exactly these bytes, the next step knows its position without reading the Number. Zero bytes are 0.
// And what the sort's direct steps leave for later: the row of the last of them, and the passes of
// a run of them that are all cut from the free block at the search start.
struct MarqueeMemo {
    values::Number stored{};
    std::int32_t position = 0;
    std::int32_t undrawn = 0; // the mark of a row a direct step left to draw, 0 when none waits
    static constexpr std::size_t kRunLength = 32;
    std::array<std::uint8_t, kRunLength> waiting{}; // the positions whose pieces wait to be passed
    std::size_t waiting_count = 0;
    std::uint32_t room = 0; // what the block still holds after the waiting passes; 0 when no run is open
    // Whether the sort's steps leave their effects for later; with false each makes them at once,
    // the twin that the tests hold the waiting to.
    bool deferring = true;
};

struct Job {
    explicit Job(machine::System& system);
    machine::System& sys;
    JobConstants constants;
    SortCounters counters;
    MarqueeMemo marquee;

    values::StringArea& area() { return sys.strings; }
    values::DataArea& data() { return sys.data; }
    values::Number number(values::Offset at) const { return values::load_number(sys.data, at); }
    void set_number(values::Offset at, values::Number x) { values::store_number(sys.data, at, x); }
};

// The job's numbered lines, from the start of its code to the marquee.
control::LineTable job_line_table();

} // namespace sortjob
