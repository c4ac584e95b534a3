#include "platform/host/host_file_calls.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_wait.h"
#include "platform/pc/signals.h"
#include "tests/models/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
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
                platform::request_termination(platform::Ending::Terminate);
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
    platform::request_termination(platform::Ending::HangUp);
    errno = 0;
    EXPECT_FALSE(tick.go_on());
    EXPECT_EQ(errno, EINTR);
}

// A call that may wait is interrupted by the tick while the handlers are installed; one that cannot
// wait (the open of a directory) is not, nor is anything once the tick is gone, and both bring the
// display up to date first. The process's own alarm (ITIMER_REAL), which whoever started the program
// may have set, is left running. Each case runs in a child of its own, where the handlers may be
// installed.
TEST_F(HostWaitTest, OnlyACallThatMayWaitIsTicked) {
    struct Case {
        bool may_wait;
        int during; // what a wait of 5 s on a silent pipe answers while the tick is alive: -1 interrupted
    };
    for (const Case& c : {Case{true, -1}, Case{false, 0}}) {
        SCOPED_TRACE(c.may_wait ? "may wait" : "cannot wait");
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            platform::install_signal_handlers();
            const itimerval caller_alarm{{0, 0}, {100, 0}};
            setitimer(ITIMER_REAL, &caller_alarm, nullptr);
            pollfd silent{ends_[0], POLLIN, 0};
            long during = 0;
            {
                platform::WaitTick tick(c.may_wait);
                during = poll(&silent, 1, c.may_wait ? 5000 : 300);
                if (during < 0 && errno != EINTR) during = -2;
            }
            const long after = poll(&silent, 1, 300);
            itimerval left{};
            getitimer(ITIMER_REAL, &left);
            const long values[] = {during, after, left.it_value.tv_sec, refreshes_.load()};
            _exit(write(report[1], values, sizeof values) == sizeof values ? 0 : 1);
        }
        close(report[1]);
        long values[4] = {-9, -9, -9, -9};
        EXPECT_EQ(read(report[0], values, sizeof values), static_cast<ssize_t>(sizeof values));
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(values[0], c.during);
        EXPECT_EQ(values[1], 0) << "the tick is off again afterwards";
        EXPECT_GT(values[2], 90) << "the caller's alarm was taken over";
        EXPECT_EQ(values[3], 1) << "the display is brought up to date before the call";
    }
}

// Why the open of a directory needs no tick: a FIFO without a partner under the name, or behind a
// link, is refused at once instead of waited for.
TEST_F(HostWaitTest, TheOpenOfADirectoryDoesNotWaitForAFifo) {
    const test_support::TempDir dir;
    const std::filesystem::path fifo = dir / "fifo", link = dir / "link";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, link);
    for (const std::filesystem::path& path : {fifo, link}) {
        errno = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(platform::open_retried(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1) << path;
        EXPECT_EQ(errno, ENOTDIR) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << path;
    }
}

} // namespace
