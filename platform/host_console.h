// The host's console as the program uses it: video memory shown on the terminal (and written as plain
// text when the output is no terminal), the keyboard (the terminal, or the bytes of piped input), the
// timer and speaker, and the hand-back of the terminal and the signal dispositions at the end.
#pragma once

#include "platform/host_signals.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/video_memory.h"

#include <memory>

namespace platform {

class HostConsole {
  public:
    // A terminal display on stdout when that is a terminal; otherwise the plain-text display on stdout,
    // and a terminal display on the terminal of stdin when stdin is one. The terminal keyboard when
    // stdin is a terminal, the byte keyboard otherwise. Installs the signal handlers.
    // Video memory starts in mode 2 (80x25 text). The timer paces the marquee at marquee_pace steps
    // per second, 0 for none.
    static std::unique_ptr<HostConsole> open(unsigned marquee_pace = 0);
    // Hands the terminal back if finish() was not called.
    virtual ~HostConsole() = default;

    virtual VideoMemory& video() = 0;
    virtual KeyboardServices& keyboard() = 0;
    virtual TimerServices& timer() = 0;
    // Brings the display up to date for a key wait, with the cursor as the screen layer has it: at most
    // once per frame (about 16 ms) unless forced.
    virtual void present(bool force) = 0;
    // Writes what the display holds back until the end (the plain-text final screen), so that it is
    // out before the output is committed; a terminal that shows the screen too is done with first. False when
    // the screen's text could not all be written: the standard output failed or is closed (finish then leaves
    // a host report of it), its reader has gone (a termination by SIGPIPE is then pending), or a termination
    // signal interrupted the writing.
    virtual bool write_final_screen() = 0;
    // Brings the display up to date while the program waits on the host, the cursor hidden: no key is
    // awaited until the next key wait.
    virtual void present_while_busy() = 0;
    // Whether standard error is the terminal that shows the screen: a line there would land among
    // the screen's own text, which the user has seen.
    virtual bool screen_on_error_stream() const = 0;
    // Hands the machine back: the final full update (skipped after SIGHUP: the terminal is gone), the
    // cursor where the screen layer left it, the terminal's modes and cursor visibility as found,
    // keys typed ahead dropped, the signal dispositions found put back, then a host report if the
    // screen's text could not be written (see host_report.h). Doing it again does nothing.
    // Afterwards a pending termination signal can end the program with end_by_signal().
    virtual void finish() = 0;
};

} // namespace platform
