// The host timer: steps of the fast timer rate from the monotonic clock, pauses of about one step,
// the bell for tones, and the marquee's pace: its setting, its moments and what ends its waits.
#include "platform/host_signals.h"
#include "platform/host_timer.h"
#include "platform/host_wait.h"
#include "platform/signals.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// The setting's boundaries: unset or empty is no pace, 1 and 1000 are the slowest and fastest, and
// nothing but decimal digits is taken; zero, a number past 1000 (however long), a sign or a blank is
// refused.
TEST(HostTimer, ThePaceSettingIsAWholeNumberFrom1To1000) {
    struct Case {
        const char* value; // nullptr: unset
        std::optional<unsigned> pace;
    };
    const Case cases[] = {{nullptr, 0u},
                          {"1", 1u},
                          {"20", 20u},
                          {"1000", 1000u},
                          {"0020", 20u},
                          {"0", std::nullopt},
                          {"1001", std::nullopt},
                          {"", 0u},
                          {"-5", std::nullopt},
                          {"+20", std::nullopt},
                          {" 20", std::nullopt},
                          {"20 ", std::nullopt},
                          {"2x", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) {
        if (c.value != nullptr) {
            setenv("TALVEN_PACE", c.value, 1);
        } else {
            unsetenv("TALVEN_PACE");
        }
        EXPECT_EQ(platform::marquee_pace_from_environment(), c.pace) << (c.value ? c.value : "unset");
    }
    unsetenv("TALVEN_PACE");
}

std::chrono::microseconds processor_time() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::microseconds(used.tv_nsec / 1000);
}

// Each paced step is shown first, then waits its moment: ten steps at 50 a second take ten periods,
// as sleeps rather than turns of a loop. Without a pace nothing waits and nothing is shown.
TEST(HostTimer, PacedStepsAreShownAndKeepToThePace) {
    int shown = 0;
    platform::set_busy_refresh([&shown] { ++shown; });
    platform::HostTimer unpaced({});
    unpaced.wait_for_paced_step();
    EXPECT_EQ(shown, 0);
    platform::HostTimer timer({}, 50);
    EXPECT_EQ(timer.marquee_pace(), 50u);
    const auto start = Clock::now();
    const auto used = processor_time();
    for (int step = 0; step < 10; ++step) {
        const int before = shown;
        timer.wait_for_paced_step();
        EXPECT_GE(shown, before + 1) << "step " << step;
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_LT(processor_time() - used, std::chrono::milliseconds(100)) << "the waits sleep";
    platform::set_busy_refresh(nullptr);
}

// In a child with the program's signal handlers: a paced wait of one second, and what comes 100 ms
// into it. A termination ends it at once, the break key pressed twice too; pressed once it changes
// nothing, and the wait lasts to its moment.
TEST(HostTimer, ATerminationEndsAPacedWaitTheBreakKeyAloneDoesNot) {
    struct Case {
        const char* what;
        int signal_number;
        int times;
        bool ends_early;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM, 1, true},
                          {"SIGHUP", SIGHUP, 1, true},
                          {"break key twice", SIGINT, 2, true},
                          {"break key once", SIGINT, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            platform::install_signal_handlers();
            platform::HostTimer timer({}, 1);
            const char ready = 'R';
            if (write(report[1], &ready, 1) != 1) _exit(2);
            timer.wait_for_paced_step();
            _exit(platform::termination_requested() != 0 ? 1 : 0);
        }
        close(report[1]);
        char ready = 0;
        ASSERT_EQ(read(report[0], &ready, 1), 1);
        close(report[0]);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Signals sent back to back may arrive as one: the second press comes a moment later.
        for (int k = 0; k < c.times; ++k) {
            if (k != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kill(child, c.signal_number);
        }
        const auto sent = Clock::now();
        int status = 0;
        waitpid(child, &status, 0);
        const auto ended = Clock::now();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.ends_early ? 1 : 0);
        if (c.ends_early) {
            EXPECT_LT(ended - sent, std::chrono::milliseconds(500)) << "the wait outlived the signal";
        } else {
            EXPECT_GE(ended - start, std::chrono::milliseconds(990)) << "the break key cut the wait short";
        }
    }
}

} // namespace
