// Flags raised by the host's signals, the stand-in for the machine's interrupts: the break key
// (SIGINT, or Ctrl-C/Ctrl-Break typed in raw mode) and the signals that end the program
// (SIGTERM, SIGHUP, SIGQUIT). Handlers only raise flags; the program looks at them when it waits
// for a key and before each of its statements.
#pragma once

namespace platform {

bool break_raised();
void raise_break();
void clear_break();

// 0 when none is pending, else the number of the signal that asks the program to end.
int termination_requested();
void request_termination(int signal_number);  // for tests and for the terminal's own hang-up
void clear_termination();

} // namespace platform
