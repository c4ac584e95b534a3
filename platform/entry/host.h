// The host as the program enters it, in one place: the services the machine runs on, the hand-back at
// the end, the holding of requests to end, the final screen, the lines for standard error, and the
// end itself in the host's own terms. The program's main knows the host only through this.
#pragma once

#include "platform/pc/ending.h"
#include "platform/pc/services.h"

#include <functional>
#include <string>

namespace platform {

class Host {
  public:
    virtual ~Host() = default;

    virtual Services& services() = 0;
    // The host's part of the end of the machine: the terminal and whatever else it took over handed
    // back as found. Doing it again does nothing.
    virtual void hand_back() = 0;
    // Holds back every request to end for the rest of the run: once the output is committed, nothing
    // may make the end look like a failure.
    virtual void hold_endings() = 0;
    // Writes what the display holds back until the end; false when the screen's text could not all be
    // written (see HostConsole::write_final_screen).
    virtual bool write_final_screen() = 0;
    // A line about the failure that ended the job, for standard error once the terminal is handed back:
    // always when it names a cause of the host's, otherwise only when the screen does not show it there.
    virtual void tell_failure(const std::string& line, bool has_cause) = 0;
    // Hands back, writes the lines for standard error, and gives the exit status; for an ending asked
    // from outside it ends the program the host's own way instead (a Unix host: by the signal).
    virtual int end(int exit_status, Ending ending) = 0;
    // For an end with nothing left to do on the way back to main: ends the program from where it
    // stands, as end() and a return of its status from main would.
    [[noreturn]] virtual void end_at_once(int exit_status) = 0;
};

// First thing in main: a host that refuses memory from here on ends the program cleanly.
void prepare_host();

// Takes the host and runs program on it, on a stack of its own when the host's is small; returns what
// program returns. A setting the program does not know is refused instead, with a line on standard
// error and status 2.
int run_on_host(const std::function<int(Host&)>& program);

} // namespace platform
