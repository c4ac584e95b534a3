// The host timer: steps of the fast timer rate from the monotonic clock, pauses of about one step,
// and the bell for tones.
#include "platform/host/host_timer.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostTimer, StepsCountAtTheFastTimerRate) {
    platform::HostTimer timer({});
    const auto before_first = Clock::now();
    const std::uint64_t first = timer.now_steps();
    const auto after_first = Clock::now();
    // Thirty steps by the monotonic clock, however long the host's pauses last.
    const std::chrono::duration<double> thirty_steps(30.0 / platform::kFastStepsPerSecond);
    while (Clock::now() - after_first < thirty_steps)
        timer.pause();
    const auto before_last = Clock::now();
    const std::uint64_t last = timer.now_steps();
    const auto after_last = Clock::now();
    const auto steps = [](Clock::duration time) {
        return std::chrono::duration<double>(time).count() * platform::kFastStepsPerSecond;
    };
    const auto counted = static_cast<double>(last - first);
    // Whole steps are counted, so each reading may lag by up to one.
    EXPECT_GE(counted, steps(before_last - after_first) - 1.0);
    EXPECT_LE(counted, steps(after_last - before_first) + 1.0);
}

TEST(HostTimer, PauseIsAboutOneStep) {
    platform::HostTimer timer({});
    const auto start = Clock::now();
    timer.pause();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    EXPECT_GE(elapsed.count(), 1600); // 1 / 582.6 s is 1716 us
    EXPECT_LT(elapsed.count(), 200000);
}

TEST(HostTimer, ATonePlayedFromSilenceRingsTheBellOnce) {
    int rings = 0;
    platform::HostTimer timer([&rings] { ++rings; });
    timer.speaker_on(1000);
    timer.speaker_on(500); // follows without silence: the same sound
    EXPECT_EQ(rings, 1);
    timer.speaker_off();
    timer.speaker_on(800);
    EXPECT_EQ(rings, 2);
    timer.speaker_on(0); // a silent step between two tones
    timer.speaker_on(800);
    EXPECT_EQ(rings, 3);
}

} // namespace
