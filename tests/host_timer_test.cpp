// The host timer: steps of the fast timer rate from the monotonic clock, pauses of about one step,
// and the bell for tones.
#include "platform/host_timer.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostTimer, StepsCountAtTheFastTimerRate) {
    platform::HostTimer timer({});
    const auto start = Clock::now();
    const std::uint64_t first = timer.now_steps();
    for (int i = 0; i < 30; ++i)
        timer.pause();
    const std::uint64_t last = timer.now_steps();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const double expected = elapsed.count() * platform::kFastStepsPerSecond;
    EXPECT_GE(last - first, 29u) << "a pause lasts about one step";
    EXPECT_NEAR(static_cast<double>(last - first), expected, 2.0);
}

TEST(HostTimer, PauseIsAboutOneStep) {
    platform::HostTimer timer({});
    const auto start = Clock::now();
    timer.pause();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    EXPECT_GE(elapsed.count(), 1600); // 1 / 582.6 s is 1716 us
    EXPECT_LT(elapsed.count(), 50000);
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
