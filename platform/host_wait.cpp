#include "platform/host_wait.h"

#include "platform/host_signals.h"
#include "platform/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kTickMs = 100;

std::function<void()>& busy_refresh() {
    static std::function<void()> refresh;
    return refresh;
}

int ticking = 0; // WaitTicks alive: only the outermost arms and disarms the timer

// The tick is a timer of the program's own, not the process's alarm: its SIGALRM is told apart from
// any other, and an alarm set by whoever started the program keeps running. A timer belongs to the
// process that made it, so a process forked since makes its own.
timer_t tick_timer;
pid_t tick_owner = 0;

void set_tick(int milliseconds) {
    if (tick_owner != getpid()) {
        if (milliseconds == 0) return;
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        if (timer_create(CLOCK_MONOTONIC, &event, &tick_timer) != 0) return; // no tick: the waits still end
        tick_owner = getpid();
    }
    const timespec every{0, milliseconds * 1000000L};
    const itimerspec timer{every, every};
    timer_settime(tick_timer, 0, &timer, nullptr);
}

} // namespace

void set_busy_refresh(std::function<void()> refresh) {
    busy_refresh() = std::move(refresh);
}

void refresh_while_busy() {
    if (busy_refresh()) busy_refresh()();
}

bool wait_until_ready(int fd, short events) {
    pollfd waiting{fd, events, 0};
    if (poll(&waiting, 1, 0) != 0) return true; // ready, or an error the call will report
    refresh_while_busy();
    for (;;) {
        if (termination_requested()) {
            errno = EINTR;
            return false;
        }
        const int ready = poll(&waiting, 1, kTickMs);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        if (ready == 0) refresh_while_busy();
    }
}

// A signal ends a sleep at once; a slice of 20 ms bounds the wait for a break key that the terminal's
// reader pressed without one (where the program was started with SIGINT ignored).
bool wait_until(std::chrono::steady_clock::time_point moment) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlice = std::chrono::milliseconds(20);
    constexpr auto kRefresh = std::chrono::milliseconds(kTickMs);
    refresh_while_busy();
    Clock::time_point refreshed = Clock::now();
    for (Clock::time_point now = refreshed; now < moment; now = Clock::now()) {
        if (termination_requested()) return false;
        if (now - refreshed >= kRefresh) {
            refresh_while_busy();
            refreshed = now;
        }
        sleep_unless_ended(std::min<Clock::duration>(moment - now, kSlice));
    }
    return termination_requested() == 0;
}

WaitTick::WaitTick(bool may_wait) : armed_(may_wait) {
    refresh_while_busy();
    // Unhandled, SIGALRM would end the process. The count rises even when no timer is set, to
    // match the destructor.
    if (armed_ && ticking++ == 0 && wait_tick_available()) set_tick(kTickMs);
}

WaitTick::~WaitTick() {
    if (armed_ && --ticking == 0 && wait_tick_available()) set_tick(0);
}

bool WaitTick::go_on() {
    if (termination_requested()) {
        errno = EINTR;
        return false;
    }
    refresh_while_busy();
    return true;
}

} // namespace platform
