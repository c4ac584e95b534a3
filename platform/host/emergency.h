// What to undo if the program dies by a fault: the temporary outputs not yet committed are removed and
// the printer programs still running are stopped. The lists live in fixed storage so that the fault
// handler can walk them with async-signal-safe calls only. Also the steps that add to them, held from
// signals, and how the handler hands the terminal back.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace platform {

// Returns false when the list is full (the file is then not protected, which only costs tidiness).
// Given the descriptor of the file's directory, the file is found through it, also when the directory
// has been moved or renamed since.
bool add_emergency_file(const char* path, int directory = -1);
void remove_emergency_file(const char* path);
// A printer program's process group, to be sent SIGTERM; false when the list is full.
bool add_emergency_group(pid_t group);
void remove_emergency_group(pid_t group);
// Ends a process group: SIGTERM, and SIGCONT for a member that is stopped; async-signal-safe.
void stop_program_group(pid_t group);
// Unlinks every listed file and ends every listed group; async-signal-safe.
void run_emergency_cleanup();

// What a held step holds: every signal but the faults the processor raises, which the kernel turns into
// an end with no cleanup when they are blocked. The keyboard's thread holds the same for all its life.
sigset_t held_signals();

// While one lives, the signals sent to the program wait in this thread, as they do in the program's
// other thread: a step such as starting a printer program or naming a file is then seen by a fault
// handler either done and listed, or not done. A processor fault sent by another process meanwhile is
// put off by the handler (defer_fault_until_step_done) and raised once the step is done.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t found_;
};
// For the fault handler: true while a step is held, the signal then raised again once it is done;
// async-signal-safe.
bool defer_fault_until_step_done(int signal_number);

// How a handler hands the terminal back (its modes and display as found) and takes it again after a
// stop: given by the terminal while it holds one, both async-signal-safe. Until then, nothing.
struct TerminalRescue {
    void (*hand_back)() = nullptr;
    void (*take_again)() = nullptr;
};
void set_terminal_rescue(TerminalRescue rescue);
void hand_back_terminal_from_signal();
void take_terminal_again_from_signal();

} // namespace platform
