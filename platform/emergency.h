// What to undo if the program dies by a fault: the temporary outputs not yet committed are removed and
// the printer programs still running are stopped. The lists live in fixed storage so that the fault
// handler can walk them with async-signal-safe calls only.
#pragma once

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

} // namespace platform
