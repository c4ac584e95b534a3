// Start-up and the machine hooks: laying out the data area, preparing the string area, the screen and
// the devices, taking over the critical-error call-back, the job's first two calls, the event poll
// before each statement, and handing everything back at the end.
#pragma once

#include "machine/system.h"
#include "platform/pc/signals.h"

#include <cassert>

namespace machine {

void start_system(System& sys);
void install_machine_hooks(System& sys);
void remove_machine_hooks(System& sys);
void begin_job(System& sys);
void prepare_event_traps(System& sys);

void take_pending_event(System& sys);

// A pending request to end is taken as the Termination that ends the job; its flag is read once.
inline void take_termination_request() {
    if (const platform::Ending ending = platform::termination_requested(); ending != platform::Ending::None)
        throw control::Termination{ending};
}

// Once before each statement of the job: a request to end the program is taken here, and a pending
// trapped event is taken (the job arms no source, so the count stays 0).
inline void poll_events(System& sys) {
    if ((platform::termination_pending() | sys.events.pending) == 0) [[likely]]
        return;
    take_termination_request();
    if (sys.events.pending != 0) take_pending_event(sys);
}

// Whether a poll would take nothing now: no termination requested and no event pending. A stretch
// of statements that can neither fail nor post an event may then be run as one.
inline bool nothing_to_poll(const System& sys) {
    return (platform::termination_pending() | sys.events.pending) == 0;
}

// The job is at this statement: its position becomes the failing position of whatever it calls.
inline void statement(System& sys, std::uint16_t line, std::uint16_t index) {
    sys.position = control::statement_at(line, index);
    poll_events(sys);
}

// A statement that can neither fail nor call: its position is read only if the poll takes something,
// so it is stored only then. The sort's scans, which make two of these per comparison, use it; the
// next statement that may fail or call stores its own position as ever.
inline void quiet_statement(System& sys, std::uint16_t line, std::uint16_t index) {
    // One test of both: neither is set in the usual run.
    if ((platform::termination_pending() | sys.events.pending) != 0) [[unlikely]]
        statement(sys, line, index);
}

// A quiet statement in a stretch of code that has found no event pending and runs nothing that could
// post one: only the termination flag can have changed since, so only it is read.
inline void quiet_statement_without_events(System& sys, std::uint16_t line, std::uint16_t index) {
    assert(sys.events.pending == 0 && "the stretch was entered with no event pending");
    if (platform::termination_pending() != 0) [[unlikely]]
        statement(sys, line, index);
}

} // namespace machine
