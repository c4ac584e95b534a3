// Signals held while a step is done and listed: a signal sent meanwhile is taken only after it, a fault
// put off by the handler is raised then, the processor's faults stay open, and the mask found is what
// is left.
#include "platform/host/emergency.h"
#include "platform/host/host_signals.h"
#include "platform/terminal/terminal_input.h"
#include "tests/models/temp_dir.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <string>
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

// A field of a thread's line in /proc, such as "SigBlk", without its name; empty once it is gone.
std::string thread_status(pid_t thread, const std::string& name) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "";
}

// Asleep: past its start, which runs with every signal blocked, and waiting for the terminal.
bool asleep(pid_t thread) {
    for (int tries = 0; tries < 500; ++tries) {
        if (thread_status(thread, "State").find('S') != std::string::npos) return true;
        usleep(10'000);
    }
    return false;
}

// The keyboard's thread takes no signal sent to the program, but a fault of its own still reaches the
// handler that hands the terminal back.
TEST(SignalsHeldFault, TheKeyboardThreadBlocksAllButItsOwnFaults) {
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    {
        const auto input = platform::TerminalInput::start(terminal);
        ASSERT_NE(input, nullptr);
        std::vector<pid_t> others;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t thread = std::stoi(task.path().filename().string());
            if (thread != gettid()) others.push_back(thread);
        }
        ASSERT_EQ(others.size(), 1u) << "the keyboard's thread alone beside this one";
        ASSERT_TRUE(asleep(others[0]));
        const std::uint64_t mask = std::stoull(thread_status(others[0], "SigBlk"), nullptr, 16);
        const auto blocks = [mask](int signal_number) { return (mask >> (signal_number - 1) & 1) != 0; };
        for (int sent : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGWINCH, SIGABRT})
            EXPECT_TRUE(blocks(sent)) << sigabbrev_np(sent);
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS})
            EXPECT_FALSE(blocks(fault)) << sigabbrev_np(fault);
    }
    close(controller);
    close(terminal);
}

} // namespace
