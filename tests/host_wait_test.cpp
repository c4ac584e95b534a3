#include "platform/host_wait.h"
#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class HostWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(ends_), 0);
        platform::set_busy_refresh([this] { ++refreshes_; });
    }
    void TearDown() override {
        platform::set_busy_refresh(nullptr);
        platform::clear_termination();
        close(ends_[0]);
        close(ends_[1]);
    }
    int ends_[2];
    std::atomic<int> refreshes_{0};
};

// A descriptor that is ready is waited for without a refresh: nothing blocks.
TEST_F(HostWaitTest, AReadyDescriptorIsNotWaitedFor) {
    ASSERT_EQ(write(ends_[1], "x", 1), 1);
    EXPECT_TRUE(platform::wait_until_ready(ends_[0], POLLIN));
    EXPECT_EQ(refreshes_, 0);
}

// The display is refreshed before the wait and every 100 ms of it; the wait ends once the descriptor
// becomes ready, or with EINTR once a termination is asked for.
TEST_F(HostWaitTest, AWaitIsRefreshedAndEndsWhenReadyOrAtATermination) {
    struct Case {
        const char* what;
        bool terminate; // else the pipe gets a byte
        bool ready;
    };
    const Case cases[] = {{"ready after a while", false, true}, {"terminated", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refreshes_ = 0;
        std::thread later([&] {
            std::this_thread::sleep_for(350ms);
            if (c.terminate) {
                platform::request_termination(SIGTERM);
            } else {
                ASSERT_EQ(write(ends_[1], "x", 1), 1);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        const bool ready = platform::wait_until_ready(ends_[0], POLLIN);
        const auto took = std::chrono::steady_clock::now() - start;
        const int error = errno;
        later.join();
        EXPECT_EQ(ready, c.ready);
        if (!c.ready) {
            EXPECT_EQ(error, EINTR);
        }
        EXPECT_GE(took, 340ms);
        EXPECT_LT(took, 700ms) << "the wait outlived its end by more than a tick or two";
        EXPECT_GE(refreshes_, 3) << "once before the wait and at each of its ticks";
        char byte;
        if (ready) {
            ASSERT_EQ(read(ends_[0], &byte, 1), 1);
        }
        platform::clear_termination();
    }
}

// After an interrupted call the tick says to go on (refreshing the display) until a termination.
TEST_F(HostWaitTest, ATickGoesOnUntilATermination) {
    platform::WaitTick tick;
    EXPECT_EQ(refreshes_, 1) << "the display is brought up to date before the call";
    EXPECT_TRUE(tick.go_on());
    EXPECT_EQ(refreshes_, 2);
    platform::request_termination(SIGHUP);
    errno = 0;
    EXPECT_FALSE(tick.go_on());
    EXPECT_EQ(errno, EINTR);
}

} // namespace
