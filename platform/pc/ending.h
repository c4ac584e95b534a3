// The ways the program can be asked to end from outside its job, in its own words: the host turns a
// word into its own way of ending (on a Unix host, by the signal that asked, re-raised).
#pragma once

#include <cstdint>

namespace platform {

enum class Ending : std::uint8_t {
    None = 0,
    BreakAgain, // the break key pressed again while an earlier one was still pending
    Terminate,  // asked to end (a Unix host: SIGTERM)
    HangUp,     // the terminal has gone (SIGHUP, or the terminal's input hung up)
    Quit,       // the quit key or its signal (SIGQUIT)
    ReaderGone, // the reader of the standard output has gone (SIGPIPE)
    Other,      // any other request of the host to end (a user signal, an alarm, a limit met, ...)
};

} // namespace platform
