#include "platform/signals.h"

#include <csignal>

namespace platform {
namespace {
volatile std::sig_atomic_t break_flag = 0;
} // namespace

bool break_raised() {
    return break_flag != 0;
}
void raise_break() {
    break_flag = 1;
}
void clear_break() {
    break_flag = 0;
}

} // namespace platform
