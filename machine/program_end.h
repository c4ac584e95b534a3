// The failure routes and the ways the program ends: the trap dispatch, the report of an untrapped
// failure with its line number, the normal end, the break end, the internal stop, and leave_program,
// the one exit through which every end passes. Also the subroutine call and return of the job.
#pragma once

#include "control/failure.h"
#include "machine/system.h"

#include <functional>

namespace machine {

void set_error_trap(System& sys, control::CodePosition line, std::function<void()> handler);

// Runs the job, taking every failure, break, internal stop and termination it raises to its end.
// Returns only by throwing ProgramEnd (from leave_program).
[[noreturn]] void run_guarded(System& sys, const std::function<void()>& job);

// The trap dispatch: a failure raised outside keyboard entry.
[[noreturn]] void dispatch_failure(System& sys, control::ErrorCode code);
[[noreturn]] void report_failure(System& sys, control::ErrorCode code);
[[noreturn]] void end_program(System& sys);
[[noreturn]] void implicit_end(System& sys);
[[noreturn]] void leave_program(System& sys, control::EndKind kind);

void call_subroutine(System& sys, control::CodePosition target);
// Whether a call now finds room on the stack, and so cannot fail.
inline bool subroutine_call_fits(const System& sys) {
    return sys.stack_pointer - 2 >= sys.reserve_mark;
}
void return_from_subroutine(System& sys);

// The exit status a caller sees: 0 after the normal end, 1 after a failure taken by the trap, 3 after
// an untrapped failure or the break key, 4 after an internal stop. (leave_program makes a normal end 1
// when an output could not be put in place.)
int exit_status_for(const System& sys, control::EndKind kind);

} // namespace machine
