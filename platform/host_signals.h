// The host's signals while the program runs. The break key (SIGINT) and every signal whose default
// would end the program (SIGTERM, SIGHUP, SIGUSR1, the real-time ones, ...) only raise the flags of
// platform/signals.h, and the program ends through its own end; a resize (SIGWINCH) or a return from a
// stop asks for a redraw; a stop (SIGTSTP) hands the terminal back for the time being; a fault
// (SIGSEGV, SIGABRT, ...) hands it back, removes unfinished outputs, stops the printer programs and
// ends the program by that signal. The dispositions found at start-up are put back at the end.
#pragma once

#include <chrono>

namespace platform {

void install_signal_handlers();
void restore_signal_handlers();
// For the program itself, which exits once its console is finished: restore_signal_handlers leaves the
// handlers in place from then on, since the host drops them with the process, and by then each only
// raises a flag that nothing reads or puts back a terminal already handed back.
void keep_signal_handlers_to_exit();
// Holds back the signals that would end the program (break and termination) for the rest of the run:
// once the output is committed, nothing may make the end look like a failure. A signal held back is
// dropped when the program exits.
void hold_ending_signals();

// The break key typed at the terminal, from the thread that reads it: delivered as SIGINT to the
// program's own thread, so that a wait there wakes as for the signal; pressed directly when SIGINT is
// ignored.
void deliver_break_key();
// Whether the tick that interrupts a blocking host call (SIGALRM) has its handler, which only
// interrupts: true while the handlers are installed.
bool wait_tick_available();

// True once after the terminal's size changed or the program came back from a stop.
bool take_redraw_request();

// Blocks until fd has input or a signal has raised one of the flags (break, termination, redraw),
// also one raised just before the call: no signal gets lost between the look and the wait; with a
// timeout of 0 or more milliseconds, at most that long. False when fd can never give input again (a
// terminal that hung up, a closed descriptor).
bool wait_for_input_or_signal(int fd, int timeout_ms = -1);
// Sleeps for at most this long, ending at the first signal that is handled, and not at all when a
// termination is pending, also one raised just before the call.
void sleep_unless_ended(std::chrono::nanoseconds longest);

// Ends the program by this signal, as the caller of a well-behaved program expects to see it:
// the default disposition, the signal unblocked and raised again.
[[noreturn]] void end_by_signal(int signal_number);

} // namespace platform
