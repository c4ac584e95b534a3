// Waiting on the host: the display is brought up to date before a host call that may block and every
// 100 ms while one blocks, and a termination signal ends the wait at once, so that no wait outlives
// the signal. Calls that can be polled wait in poll; the others are interrupted by a tick.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

// What brings the display up to date while the program waits on the host, set when the platform is
// built; none: there is nothing to show.
void set_busy_refresh(std::function<void()> refresh);
void refresh_while_busy();

// Waits until fd is ready for the poll events (or has hung up or failed, which the call that follows
// then reports). False, with errno EINTR, when a termination signal ends the wait.
bool wait_until_ready(int fd, short events);

// Waits until the moment, the display brought up to date first and every 100 ms of the wait; ends at
// once when a termination signal asks the program to end. False then, true at the moment.
bool wait_until(std::chrono::steady_clock::time_point moment);

// While alive, a host call that blocks and cannot be polled (the open of a FIFO that has no partner,
// waiting for a child) is interrupted every 100 ms, where the signal handlers are installed. A call
// that cannot wait (may_wait false) has the display brought up to date as well, but no tick.
class WaitTick {
  public:
    explicit WaitTick(bool may_wait = true);
    ~WaitTick();
    WaitTick(const WaitTick&) = delete;
    WaitTick& operator=(const WaitTick&) = delete;
    // After the call failed with EINTR: false when a termination signal asks the program to end (errno
    // is EINTR again); otherwise the display is brought up to date and the call is to be made again.
    bool go_on();

  private:
    bool armed_;
};

} // namespace platform
