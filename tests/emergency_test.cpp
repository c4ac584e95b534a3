// Signals held while a step is done and listed: a signal sent meanwhile is taken only after it, and
// the mask found is what is left.
#include "platform/host/emergency.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>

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
        EXPECT_TRUE(blocked(SIGSEGV));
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

} // namespace
