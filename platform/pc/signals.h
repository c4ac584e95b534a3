// Flags the host raises, the stand-in for the machine's interrupts: the break key (SIGINT, or
// Ctrl-C/Ctrl-Break typed in raw mode) and the request to end the program (see ending.h). Handlers
// only raise flags; the program looks at them when it waits for a key and before each of its statements.
#pragma once

#include "platform/pc/ending.h"

#include <atomic>

namespace platform {

bool break_raised();
void raise_break();
void clear_break();

// The break key pressed: the break flag raised, or, when it is raised already, the end asked for with
// Ending::BreakAgain (the program then ends as the break key ends it at a prompt). Safe in a signal
// handler and from another thread.
void press_break_key();

// The pending request to end, read before every statement of the job: inline, since the sort's inner
// loop takes it ten million times. A lock-free atomic is as safe in a handler as sig_atomic_t.
inline std::atomic<Ending> termination{Ending::None};
static_assert(std::atomic<Ending>::is_always_lock_free, "the signal handlers store into it");

// Ending::None when none is pending, else what asks the program to end; the last request wins.
inline Ending termination_requested() {
    return termination.load(std::memory_order_relaxed);
}
// Whether an end is asked for: as a number, so that one test can join it with other flags.
inline unsigned termination_pending() {
    return static_cast<unsigned>(termination_requested());
}
// For the host's handlers, for tests and for the terminal's own hang-up.
inline void request_termination(Ending ending) {
    termination.store(ending, std::memory_order_relaxed);
}
inline void clear_termination() {
    termination.store(Ending::None, std::memory_order_relaxed);
}

} // namespace platform
