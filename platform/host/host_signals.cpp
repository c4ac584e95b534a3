// Signal handlers: flags for the program, the terminal handed back on a stop or a fault.
#include "platform/host/host_signals.h"

#include "platform/host/emergency.h"
#include "platform/pc/signals.h"

#include <array>
#include <atomic>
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

// Signals whose default ends the program and that only ask it to end: the program ends through its
// own end, as for SIGTERM. The real-time signals, whose numbers are known only at run time, join them.
constexpr std::array kEndingSignals = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGXCPU,
                                       SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT, SIGIO};
// Faults of the program itself, or signals sent as one: what the program holds may be broken, so the
// handler itself hands the terminal back, removes the unfinished outputs and stops the printer
// programs before the end by the signal.
constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

enum class Taking : unsigned char {
    None,
    Break,    // SIGINT: the break key
    Redraw,   // SIGWINCH
    Stop,     // SIGTSTP
    Ending,   // asks the program to end
    OwnWrite, // SIGPIPE, SIGXFSZ: raised by a write of the program's own, or sent to end it
    Alarm,    // SIGALRM: the wait tick, or sent (or inherited as a timer) to end the program
    Fault,
};

struct sigaction found_actions[NSIG];
Taking taking[NSIG];
stack_t found_stack;
sigset_t waking_signals; // those that raise a flag: blocked while a wait looks at the flags
sigset_t ending_signals; // those that may end the program: held back once the output is committed
bool installed = false;
bool kept_to_exit = false;
bool break_signal_taken = false;              // SIGINT reaches on_flag_signal
volatile std::sig_atomic_t alarm_ignored = 0; // the caller ignores SIGALRM: only the tick is taken
volatile std::sig_atomic_t ending_held = 0;
pthread_t main_thread;
volatile std::sig_atomic_t redraw_requested = 0;
// The signal behind the last Ending::Other asked for, which the end raises again.
std::atomic<int> other_ending_signal{SIGTERM};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers store into it");

// The fault handler runs here, so that a stack overflow can still hand the terminal back.
alignas(16) char alternate_stack[64 * 1024];

Taking taking_of(int signal_number) {
    for (int ending : kEndingSignals)
        if (signal_number == ending) return Taking::Ending;
    for (int fault : kFaultSignals)
        if (signal_number == fault) return Taking::Fault;
    if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) return Taking::Ending;
    switch (signal_number) {
    case SIGINT:
        return Taking::Break;
    case SIGWINCH:
        return Taking::Redraw;
    case SIGTSTP:
        return Taking::Stop;
    case SIGPIPE:
    case SIGXFSZ:
        return Taking::OwnWrite;
    case SIGALRM:
        return Taking::Alarm;
    default:
        return Taking::None;
    }
}

Ending ending_of(int signal_number) {
    switch (signal_number) {
    case SIGTERM:
        return Ending::Terminate;
    case SIGHUP:
        return Ending::HangUp;
    case SIGQUIT:
        return Ending::Quit;
    case SIGPIPE:
        return Ending::ReaderGone;
    default:
        return Ending::Other;
    }
}

int signal_of(Ending ending) {
    switch (ending) {
    case Ending::HangUp:
        return SIGHUP;
    case Ending::Quit:
        return SIGQUIT;
    case Ending::ReaderGone:
        return SIGPIPE;
    case Ending::Other:
        return other_ending_signal.load(std::memory_order_relaxed);
    default:
        return SIGTERM;
    }
}

void request_termination_by(int signal_number) {
    const Ending ending = ending_of(signal_number);
    if (ending == Ending::Other) other_ending_signal.store(signal_number, std::memory_order_relaxed);
    request_termination(ending);
}

void on_flag_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_number == SIGINT) {
        press_break_key();
    } else if (signal_number == SIGWINCH) {
        redraw_requested = 1;
    } else {
        request_termination_by(signal_number);
    }
    errno = saved_errno;
}

// A reader that went away, or a file-size limit met, by a write of the program's own shows as that
// write's failure (EPIPE, EFBIG), which the services report; the same signal sent by another process
// asks the program to end.
void on_write_signal(int signal_number, siginfo_t* info, void*) {
    if (info->si_code == SI_USER && info->si_pid == getpid()) return;
    request_termination_by(signal_number);
}

// The wait tick, the program's own timer (SI_TIMER), only interrupts the call in progress. Any other
// alarm, sent or left running by whoever started the program, asks it to end.
void on_alarm(int, siginfo_t* info, void*) {
    if (info->si_code == SI_TIMER || alarm_ignored || ending_held) return;
    request_termination_by(SIGALRM);
}

// The stop is SIGTSTP's own, with its default action: the shell sees the job stopped by it, and in
// an orphaned process group, which nobody could continue, the host discards it and the program goes
// on. SIGTSTP is blocked while its handler runs, so it stays pending until unblocked.
void on_stop(int) {
    const int saved_errno = errno;
    hand_back_terminal_from_signal();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &default_action, &ours);
    raise(SIGTSTP);
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop_only, nullptr); // stopped here until continued
    pthread_sigmask(SIG_BLOCK, &stop_only, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // Continued: the shell may have drawn over the screen meanwhile.
    take_terminal_again_from_signal();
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

struct sigaction fault_action();

void on_fault(int signal_number, siginfo_t* info, void*) {
    // Sent by another process while a step is held: taken again once the step is done and listed.
    if (info->si_code <= 0 && info->si_pid != getpid() && defer_fault_until_step_done(signal_number)) {
        const struct sigaction again = fault_action();
        sigaction(signal_number, &again, nullptr);
        return;
    }
    hand_back_terminal_from_signal();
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

struct sigaction action_with_info(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal must end the wait in progress at once.
    action.sa_flags = SA_SIGINFO;
    return action;
}

// The handler runs on the alternate stack; a fault within it takes the default.
struct sigaction fault_action() {
    struct sigaction action = action_with_info(on_fault);
    action.sa_flags |= SA_ONSTACK | SA_RESETHAND;
    return action;
}

struct sigaction action_for(Taking how) {
    switch (how) {
    case Taking::Stop:
        return action_of(on_stop, SA_RESTART);
    case Taking::OwnWrite:
        return action_with_info(on_write_signal);
    case Taking::Alarm:
        return action_with_info(on_alarm);
    case Taking::Fault:
        return fault_action();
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
    sigemptyset(&waking_signals);
    sigemptyset(&ending_signals);
    alarm_ignored = 0;
    ending_held = 0;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        const Taking how = taking_of(signal_number);
        taking[signal_number] = how;
        if (how == Taking::None) continue;
        // Each action is set and the one found taken in the same call.
        const struct sigaction action = action_for(how);
        struct sigaction& found = found_actions[signal_number];
        sigaction(signal_number, &action, &found);
        // A signal the caller chose to ignore (a job started in the background, or under nohup) stays
        // ignored; the tick and the faults keep their handlers.
        if (found.sa_handler == SIG_IGN) {
            if (how == Taking::Alarm) alarm_ignored = 1;
            if (how != Taking::Alarm && how != Taking::Fault && how != Taking::Redraw) {
                sigaction(signal_number, &found, nullptr);
                continue;
            }
        }
        if (how == Taking::Fault) continue;
        sigaddset(&waking_signals, signal_number);
        if (how != Taking::Redraw && how != Taking::Stop && how != Taking::Alarm)
            sigaddset(&ending_signals, signal_number);
    }
    break_signal_taken = found_actions[SIGINT].sa_handler != SIG_IGN;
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
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (taking[signal_number] != Taking::None)
            sigaction(signal_number, &found_actions[signal_number], nullptr);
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

bool wait_for_input_or_signal(int fd, int timeout_ms) {
    sigset_t found_mask;
    sigprocmask(SIG_BLOCK, &waking_signals, &found_mask);
    pollfd readable{fd, POLLIN, 0};
    const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
    if (!break_raised() && !termination_pending() && !redraw_requested)
        ppoll(&readable, 1, timeout_ms < 0 ? nullptr : &timeout, &found_mask);
    sigprocmask(SIG_SETMASK, &found_mask, nullptr);
    return (readable.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void sleep_unless_ended(std::chrono::nanoseconds longest) {
    sigset_t found_mask;
    sigprocmask(SIG_BLOCK, &waking_signals, &found_mask);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(longest);
    const timespec time{static_cast<time_t>(seconds.count()), static_cast<long>((longest - seconds).count())};
    if (termination_pending() == 0) ppoll(nullptr, 0, &time, &found_mask);
    sigprocmask(SIG_SETMASK, &found_mask, nullptr);
}

void hold_ending_signals() {
    ending_held = 1;
    sigprocmask(SIG_BLOCK, &ending_signals, nullptr);
}

void end_by(Ending ending) {
    end_by_signal(signal_of(ending));
}

void end_by_signal(int signal_number) {
    unblock_and_raise(signal_number);
    // Only reached for a signal whose default is to be ignored.
    std::_Exit(128 + signal_number);
}

} // namespace platform
