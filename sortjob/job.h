// The job's own state as its steps share it: the machine, the constants laid out at start, and the
// counts that tests read to check the sort's figures.
#pragma once

#include "machine/system.h"
#include "sortjob/job_data.h"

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
struct MarqueeMemo {
    values::Number stored{};
    std::int32_t position = 0;
};

// The sort's direct steps whose effects wait: a run of them from the position of the first, their
// pieces all cut from the free block at the search start, or all above the hint. Nothing but the sort's
// comparisons and exchanges runs while they wait, and those touch neither the screen, nor P, nor a free
// block.
struct MarqueeRun {
    std::int32_t first = 0;  // the position of the first waiting step
    std::uint32_t steps = 0; // the steps waiting
    std::uint32_t room = 0;  // the further steps the block holds; 0 when no run is open
    bool above_hint = false; // the run's passes are made above the hint, one after another
    // The bytes the pieces of one whole round of positions cut, for a text of round_length bytes.
    std::uint16_t round_length = 0;
    std::uint32_t round_bytes = 0;
    // Whether the sort's steps may wait at all; with false each makes its effects at once, the twin
    // that the tests hold the waiting to.
    bool allowed = true;
    // Whether a scope that settles them lives (WaitingSteps): steps wait only inside one.
    bool scoped = false;
};

struct Job {
    explicit Job(machine::System& system);
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    machine::System& sys;
    JobConstants constants;
    SortCounters counters;
    MarqueeMemo marquee;
    MarqueeRun marquee_run;
    // The user watches the marquee at the timer's pace: each step is made, shown and waited for on its
    // own, none held back in a run.
    bool marquee_paced = false;

    values::StringArea& area() { return sys.strings; }
    values::DataArea& data() { return sys.data; }
    // P is the marquee's: nothing reads or sets it while steps wait.
    values::Number number(values::Offset at) const {
        if (at == job_layout::kMarqueePosition) sys.strings.check_nothing_waits();
        return values::load_number(sys.data, at);
    }
    void set_number(values::Offset at, values::Number x) {
        if (at == job_layout::kMarqueePosition) sys.strings.check_nothing_waits();
        values::store_number(sys.data, at, x);
    }
};

// The job's numbered lines, from the start of its code to the marquee.
control::LineTable job_line_table();

} // namespace sortjob
