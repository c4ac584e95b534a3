#include "platform/pc/signals.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> break_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the signal handlers and the input thread store into it");
} // namespace

bool break_raised() {
    return break_flag.load(std::memory_order_relaxed);
}
void raise_break() {
    break_flag.store(true, std::memory_order_relaxed);
}
void clear_break() {
    break_flag.store(false, std::memory_order_relaxed);
}

void press_break_key() {
    if (break_flag.exchange(true, std::memory_order_relaxed)) request_termination(Ending::BreakAgain);
}

} // namespace platform
