// Files to remove if the program dies by a fatal signal: the temporary outputs not yet committed.
// The list lives in fixed storage so that the fatal-signal handler can walk it with async-signal-safe
// calls only.
#pragma once

namespace platform {

// Returns false when the list is full (the file is then not protected, which only costs tidiness).
// Given the descriptor of the file's directory, the file is found through it, also when the directory
// has been moved or renamed since.
bool add_emergency_file(const char* path, int directory = -1);
void remove_emergency_file(const char* path);
// Unlinks every listed file; async-signal-safe.
void run_emergency_cleanup();

} // namespace platform
