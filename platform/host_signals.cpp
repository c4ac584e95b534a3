// Signal handlers: flags for the program, the terminal handed back on a stop or a fatal signal.
#include "platform/host_signals.h"

#include "platform/emergency.h"
#include "platform/signals.h"
#include "platform/terminal_modes.h"

#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::array kFlagSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
constexpr std::array kHandledSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGWINCH, SIGTSTP, SIGPIPE,
                                        SIGXFSZ, SIGALRM, SIGSEGV, SIGBUS,  SIGILL,   SIGFPE,  SIGABRT};

struct sigaction found_actions[kHandledSignals.size()];
stack_t found_stack;
bool installed = false;
bool kept_to_exit = false;
bool break_signal_taken = false; // SIGINT reaches on_flag_signal
pthread_t main_thread;
volatile std::sig_atomic_t redraw_requested = 0;

// The fatal handler runs here, so that a stack overflow can still hand the terminal back.
alignas(16) char alternate_stack[64 * 1024];

const struct sigaction& found_action(int signal_number) {
    std::size_t i = 0;
    while (kHandledSignals[i] != signal_number)
        ++i;
    return found_actions[i];
}

void on_flag_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_number == SIGINT) {
        press_break_key();
    } else if (signal_number == SIGWINCH) {
        redraw_requested = 1;
    } else {
        request_termination(signal_number);
    }
    errno = saved_errno;
}

// The wait tick only interrupts the call in progress.
void on_tick(int) {}

void on_stop(int) {
    const int saved_errno = errno;
    restore_modes_from_signal();
    write_display_reset_from_signal();
    raise(SIGSTOP);
    // Continued: the shell may have drawn over the screen meanwhile.
    reenter_raw_mode_from_signal();
    redraw_requested = 1;
    errno = saved_errno;
}

void unblock_and_raise(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal_number);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(signal_number);
}

void on_fatal(int signal_number) {
    restore_modes_from_signal();
    write_display_reset_from_signal();
    run_emergency_cleanup();
    unblock_and_raise(signal_number);
}

struct sigaction action_of(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return action;
}

// What the program makes of each handled signal.
struct sigaction action_for(int signal_number) {
    switch (signal_number) {
    case SIGTSTP:
        return action_of(on_stop, SA_RESTART);
    // A reader that went away shows as a failed write, not as the end of the program.
    case SIGPIPE:
    // A file-size limit shows as a failed write (EFBIG), which the disk and printer services report,
    // not as the end of the program with the terminal left raw.
    case SIGXFSZ:
        return action_of(SIG_IGN, 0);
    case SIGALRM:
        return action_of(on_tick, 0);
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
        return action_of(on_fatal, SA_ONSTACK | SA_RESETHAND);
    default:
        // No SA_RESTART: a signal must wake the key wait at once.
        return action_of(on_flag_signal, 0);
    }
}

} // namespace

void install_signal_handlers() {
    assert(!installed && "signal handlers installed twice");
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, &found_stack);
    // Each action is set and the one found taken in the same call.
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
        const struct sigaction action = action_for(kHandledSignals[i]);
        sigaction(kHandledSignals[i], &action, &found_actions[i]);
    }
    // A signal the caller chose to ignore (a job started in the background, or under nohup) stays
    // ignored.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
        const struct sigaction& found = found_action(signal_number);
        if (found.sa_handler == SIG_IGN) sigaction(signal_number, &found, nullptr);
    }
    break_signal_taken = found_action(SIGINT).sa_handler != SIG_IGN;
    main_thread = pthread_self();
    installed = true;
}

void deliver_break_key() {
    if (installed && break_signal_taken)
        pthread_kill(main_thread, SIGINT);
    else
        press_break_key();
}

void keep_signal_handlers_to_exit() {
    kept_to_exit = true;
}

void restore_signal_handlers() {
    if (!installed || kept_to_exit) return;
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i)
        sigaction(kHandledSignals[i], &found_actions[i], nullptr);
    sigaltstack(&found_stack, nullptr);
    installed = false;
}

bool wait_tick_available() {
    return installed;
}

bool take_redraw_request() {
    if (!redraw_requested) return false;
    redraw_requested = 0;
    return true;
}

namespace {

// The signals that raise a flag (and a stop) held back until the wait that unblocks them, so that
// one that comes after the flags were looked at still ends the wait; the mask found.
sigset_t block_flag_signals() {
    sigset_t flag_signals;
    sigset_t found_mask;
    sigemptyset(&flag_signals);
    for (int signal_number : kFlagSignals)
        sigaddset(&flag_signals, signal_number);
    sigaddset(&flag_signals, SIGTSTP);
    sigprocmask(SIG_BLOCK, &flag_signals, &found_mask);
    return found_mask;
}

} // namespace

bool wait_for_input_or_signal(int fd) {
    const sigset_t found_mask = block_flag_signals();
    pollfd readable{fd, POLLIN, 0};
    if (!break_raised() && !termination_requested() && !redraw_requested)
        ppoll(&readable, 1, nullptr, &found_mask);
    sigprocmask(SIG_SETMASK, &found_mask, nullptr);
    return (readable.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void sleep_unless_ended(std::chrono::nanoseconds longest) {
    const sigset_t found_mask = block_flag_signals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(longest);
    const timespec time{static_cast<time_t>(seconds.count()), static_cast<long>((longest - seconds).count())};
    if (!termination_requested()) ppoll(nullptr, 0, &time, &found_mask);
    sigprocmask(SIG_SETMASK, &found_mask, nullptr);
}

void hold_ending_signals() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&mask, signal_number);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
}

void end_by_signal(int signal_number) {
    unblock_and_raise(signal_number);
    // Only reached for a signal whose default is to be ignored.
    std::_Exit(128 + signal_number);
}

} // namespace platform
