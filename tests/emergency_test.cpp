// Signals held while a step is done and listed: a signal sent meanwhile is taken only after it, a fault
// put off by the handler is raised then, the processor's faults stay open, and the mask found is what
// is left.
#include "platform/host/emergency.h"
#include "platform/host/host_signals.h"
#include "tests/models/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t taken = 0;
void on_signal(int) {
    taken = taken + 1;
}

class SignalsHeldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &found_);
        taken = 0;
    }
    void TearDown() override { sigaction(SIGUSR1, &found_, nullptr); }

    static bool blocked(int signal_number) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, signal_number) == 1;
    }

  private:
    struct sigaction found_ {};
};

TEST_F(SignalsHeldTest, ASignalSentMeanwhileIsTakenOnceTheStepIsDone) {
    {
        const platform::SignalsHeld held;
        raise(SIGUSR1);
        EXPECT_EQ(taken, 0) << "taken in the middle of the step";
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_TRUE(blocked(SIGABRT));
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS})
            EXPECT_FALSE(blocked(fault)) << "a fault raised while blocked ends the program with no cleanup";
    }
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(blocked(SIGUSR1));
}

TEST_F(SignalsHeldTest, AnInnerHoldLeavesTheOuterOneHolding) {
    const platform::SignalsHeld outer;
    {
        const platform::SignalsHeld inner;
        raise(SIGUSR1);
    }
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(blocked(SIGUSR1));
}

TEST_F(SignalsHeldTest, AFaultPutOffIsRaisedOnceTheLastHoldEnds) {
    EXPECT_FALSE(platform::defer_fault_until_step_done(SIGUSR1)) << "no step is held";
    {
        const platform::SignalsHeld outer;
        {
            const platform::SignalsHeld inner;
            EXPECT_TRUE(platform::defer_fault_until_step_done(SIGUSR1));
        }
        EXPECT_EQ(taken, 0) << "raised while a step is still held";
    }
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(platform::defer_fault_until_step_done(SIGUSR1));
}

// A fault of the program's own within a held step still reaches the handler, which removes what is
// listed before the end by that fault; held, the kernel would end the program with nothing removed.
TEST(SignalsHeldFault, AProcessorFaultInAHeldStepStillRemovesTheListedFiles) {
    test_support::TempDir dir;
    const std::filesystem::path unfinished = dir.path() / "unfinished";
    dir.write("unfinished", "part of a result");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::install_signal_handlers();
        platform::add_emergency_file(unfinished.c_str());
        const platform::SignalsHeld held;
        __builtin_trap();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGILL);
    EXPECT_FALSE(std::filesystem::exists(unfinished));
}

} // namespace
