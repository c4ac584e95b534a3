// The fault handler's lists, the held steps and the terminal's rescue.
#include "platform/host/emergency.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
constexpr int kSlots = 16;
constexpr int kPathMax = 4096;
char paths[kSlots][kPathMax];
int directories[kSlots];
const char* names[kSlots]; // the last part of the path, taken in its directory
volatile std::sig_atomic_t used[kSlots];
constexpr int kGroupSlots = 3;                  // one per printer
volatile std::sig_atomic_t groups[kGroupSlots]; // 0: a free slot
// Those the kernel may raise for the instruction that caused them.
constexpr int kProcessorFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
volatile std::sig_atomic_t steps_held = 0;
volatile std::sig_atomic_t deferred_fault = 0; // sent while a step was held
using Rescue = void (*)();
std::atomic<Rescue> rescue_hand_back{nullptr};
std::atomic<Rescue> rescue_take_again{nullptr};
static_assert(std::atomic<Rescue>::is_always_lock_free, "the signal handlers read them");

void call(const std::atomic<Rescue>& rescue) {
    if (const Rescue step = rescue.load(std::memory_order_relaxed)) step();
}
} // namespace

void set_terminal_rescue(TerminalRescue rescue) {
    rescue_hand_back.store(rescue.hand_back, std::memory_order_relaxed);
    rescue_take_again.store(rescue.take_again, std::memory_order_relaxed);
}

void hand_back_terminal_from_signal() {
    call(rescue_hand_back);
}

void take_terminal_again_from_signal() {
    call(rescue_take_again);
}

bool add_emergency_file(const char* path, int directory) {
    if (std::strlen(path) >= kPathMax) return false;
    for (int i = 0; i < kSlots; ++i) {
        if (!used[i]) {
            std::strcpy(paths[i], path);
            const char* slash = std::strrchr(paths[i], '/');
            names[i] = slash ? slash + 1 : paths[i];
            directories[i] = directory;
            // The handler reads the slot once it is marked used: its path is whole by then.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            used[i] = 1;
            return true;
        }
    }
    return false;
}

void remove_emergency_file(const char* path) {
    for (int i = 0; i < kSlots; ++i) {
        if (used[i] && std::strcmp(paths[i], path) == 0) used[i] = 0;
    }
}

bool add_emergency_group(pid_t group) {
    for (volatile std::sig_atomic_t& slot : groups) {
        if (slot == 0) {
            slot = group;
            return true;
        }
    }
    return false;
}

void remove_emergency_group(pid_t group) {
    for (volatile std::sig_atomic_t& slot : groups)
        if (slot == group) slot = 0;
}

void stop_program_group(pid_t group) {
    if (group <= 0) return; // never the program's own group
    kill(-group, SIGTERM);
    // A member that was stopped takes the signal only once it goes on.
    kill(-group, SIGCONT);
}

sigset_t held_signals() {
    sigset_t held;
    sigfillset(&held);
    for (int fault : kProcessorFaults)
        sigdelset(&held, fault);
    return held;
}

SignalsHeld::SignalsHeld() {
    const sigset_t held = held_signals();
    pthread_sigmask(SIG_BLOCK, &held, &found_);
    steps_held = steps_held + 1;
}

SignalsHeld::~SignalsHeld() {
    steps_held = steps_held - 1;
    pthread_sigmask(SIG_SETMASK, &found_, nullptr);
    if (steps_held == 0 && deferred_fault != 0) {
        const int fault = deferred_fault;
        deferred_fault = 0;
        raise(fault);
    }
}

bool defer_fault_until_step_done(int signal_number) {
    if (steps_held == 0) return false;
    deferred_fault = signal_number;
    return true;
}

void run_emergency_cleanup() {
    for (volatile std::sig_atomic_t& slot : groups) {
        if (slot != 0) stop_program_group(slot);
        slot = 0;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (used[i]) {
            if (directories[i] < 0 || unlinkat(directories[i], names[i], 0) != 0) unlink(paths[i]);
            used[i] = 0;
        }
    }
}

} // namespace platform
