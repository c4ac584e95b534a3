#include "platform/signals.h"

#include <csignal>

namespace platform {
namespace {
volatile std::sig_atomic_t break_flag = 0;
volatile std::sig_atomic_t termination_signal = 0;
} // namespace

bool break_raised() { return break_flag != 0; }
void raise_break() { break_flag = 1; }
void clear_break() { break_flag = 0; }

int termination_requested() { return termination_signal; }
void request_termination(int signal_number) { termination_signal = signal_number; }
void clear_termination() { termination_signal = 0; }

} // namespace platform
