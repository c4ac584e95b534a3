// Flags raised by the host's signals, the stand-in for the machine's interrupts: the break key
// (SIGINT, or Ctrl-C/Ctrl-Break typed in raw mode) and the signals that end the program
// (SIGTERM, SIGHUP, SIGQUIT). Handlers only raise flags; the program looks at them when it waits
// for a key and before each of its statements.
#pragma once

#include <atomic>

namespace platform {

bool break_raised();
void raise_break();
void clear_break();

// What termination_requested() gives once the break key came again while an earlier one was still
// pending: the program ends as the break key ends it at a prompt, not by a signal.
inline constexpr int kBreakAgain = -1;

// The break key pressed: the break flag raised, or, when it is raised already, the end asked for with
// kBreakAgain. Safe in a signal handler and from another thread.
void press_break_key();

// The pending termination signal, read before every statement of the job: inline, since the sort's
// inner loop takes it ten million times. A lock-free atomic is as safe in a handler as sig_atomic_t.
inline std::atomic<int> termination_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers store into it");

// 0 when none is pending, else the number of the signal that asks the program to end (or kBreakAgain).
inline int termination_requested() {
    return termination_signal.load(std::memory_order_relaxed);
}
// For the handlers, for tests and for the terminal's own hang-up.
inline void request_termination(int signal_number) {
    termination_signal.store(signal_number, std::memory_order_relaxed);
}
inline void clear_termination() {
    termination_signal.store(0, std::memory_order_relaxed);
}

} // namespace platform
