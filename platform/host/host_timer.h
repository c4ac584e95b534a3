// The timer and speaker on the host: the clock counts fast timer steps from the monotonic clock, a
// pause sleeps about one step, and a tone that starts from silence rings the terminal's bell (the only
// sound a terminal has); the pitch itself cannot be heard.
#pragma once

#include "platform/pc/timer.h"

#include <chrono>
#include <functional>

namespace platform {

class HostTimer : public TimerServices {
  public:
    // ring_bell is empty when there is no terminal to ring (the output is a pipe or a file).
    explicit HostTimer(std::function<void()> ring_bell);

    std::uint64_t now_steps() override;
    void pause() override;
    void speaker_on(std::uint16_t frequency) override;
    void speaker_off() override { sounding_ = false; }
    bool has_speaker() const override { return static_cast<bool>(ring_bell_); }

  private:
    std::function<void()> ring_bell_;
    std::chrono::steady_clock::time_point start_;
    bool sounding_ = false;
};

} // namespace platform
