// The stack the program runs on: one of its own, mapped for it, when the process's stack limit is
// small (ulimit -s 64), since the terminal library alone takes more than that to read a description.
#pragma once

#include <functional>

namespace platform {

// Runs body, on a mapped stack of several megabytes when the stack limit is below one megabyte, else
// on the process's own; returns what body returns and passes on what it throws. The signal mask body
// leaves is the one in force afterwards.
int run_on_program_stack(const std::function<int()>& body);

} // namespace platform
