// The one policy for a host call that a signal interrupts: it is made again, unless a termination
// signal asks the program to end, so that no call outlives that signal.
#pragma once

#include "platform/pc/signals.h"

#include <cerrno>

namespace platform {

// Makes the call (one that answers -1 with errno set when it fails) until a signal no longer
// interrupts it. A termination signal pending after an interruption ends the retries: the answer is
// then -1 with errno EINTR, which the caller takes as the call's failure.
template <typename Call> auto retry_after_signal(const Call& call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR || termination_pending() != 0) return result;
    }
}

} // namespace platform
