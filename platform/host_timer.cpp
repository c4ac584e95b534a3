// Host timer: steps from the monotonic clock, the bell for the speaker, the marquee's pace.
#include "platform/host_timer.h"

#include "platform/host_wait.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace platform {

std::optional<unsigned> marquee_pace_from_environment() {
    const char* value = std::getenv("TALVEN_PACE");
    if (value == nullptr || *value == '\0') return 0u;
    unsigned pace = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        pace = pace * 10 + static_cast<unsigned>(*c - '0');
        if (pace > kFastestMarqueePace) return std::nullopt;
    }
    if (pace == 0) return std::nullopt;
    return pace;
}

HostTimer::HostTimer(std::function<void()> ring_bell, unsigned marquee_pace)
    : ring_bell_(std::move(ring_bell)), start_(std::chrono::steady_clock::now()),
      marquee_pace_(marquee_pace) {}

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

// The moments keep to the pace however long a step takes to make and show, as long as it takes less
// than a period; a later step is shown at once, and the pace goes on from it.
void HostTimer::wait_for_paced_step() {
    if (marquee_pace_ == 0) return;
    const auto now = std::chrono::steady_clock::now();
    const auto period = std::chrono::nanoseconds(1'000'000'000 / marquee_pace_);
    step_moment_ = step_moment_ ? std::max(*step_moment_ + period, now) : now + period;
    wait_until(*step_moment_);
}

} // namespace platform
