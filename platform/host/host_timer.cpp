// Host timer: steps from the monotonic clock, the bell for the speaker.
#include "platform/host/host_timer.h"

#include <ctime>

namespace platform {

HostTimer::HostTimer(std::function<void()> ring_bell)
    : ring_bell_(std::move(ring_bell)), start_(std::chrono::steady_clock::now()) {}

std::uint64_t HostTimer::now_steps() {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(elapsed.count() * kFastStepsPerSecond);
}

// One step; a signal cuts the sleep short, so that the break key is seen at once.
void HostTimer::pause() {
    const timespec step{0, static_cast<long>(1e9 / kFastStepsPerSecond)};
    nanosleep(&step, nullptr);
}

// Tones that follow one another without silence (the two of the refusal tone) are one sound and ring
// the bell once.
void HostTimer::speaker_on(std::uint16_t frequency) {
    if (frequency == 0) {
        sounding_ = false;
        return;
    }
    if (!sounding_ && ring_bell_) ring_bell_();
    sounding_ = true;
}

} // namespace platform
