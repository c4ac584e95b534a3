// The timer and speaker on the host: the clock counts fast timer steps from the monotonic clock, a
// pause sleeps about one step, a tone that starts from silence rings the terminal's bell (the only
// sound a terminal has; the pitch itself cannot be heard), and TALVEN_PACE paces the marquee.
#pragma once

#include "platform/timer.h"

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

inline constexpr unsigned kFastestMarqueePace = 1000;

// TALVEN_PACE, the marquee's steps per second: 0 without the setting or with an empty one, none for
// anything but a whole number from 1 to kFastestMarqueePace (which the start-up refuses).
std::optional<unsigned> marquee_pace_from_environment();

class HostTimer : public TimerServices {
  public:
    // ring_bell is empty when there is no terminal to ring (the output is a pipe or a file);
    // marquee_pace as marquee_pace_from_environment gives it.
    explicit HostTimer(std::function<void()> ring_bell, unsigned marquee_pace = 0);

    std::uint64_t now_steps() override;
    void pause() override;
    void speaker_on(std::uint16_t frequency) override;
    void speaker_off() override { sounding_ = false; }
    bool has_speaker() const override { return static_cast<bool>(ring_bell_); }
    unsigned marquee_pace() const override { return marquee_pace_; }
    void wait_for_paced_step() override;

  private:
    std::function<void()> ring_bell_;
    std::chrono::steady_clock::time_point start_;
    bool sounding_ = false;
    unsigned marquee_pace_;
    std::optional<std::chrono::steady_clock::time_point> step_moment_; // the last paced step's
};

} // namespace platform
