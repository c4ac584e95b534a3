// The program's own stack: under a small stack limit the body still gets a deep stack, its result and
// what it throws come back, and the signal mask it leaves (signals held back at the end) stays.
#include "platform/host/program_stack.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs check in a child whose stack limit is limit bytes (0: the limit found); the child's exit status.
int in_child_with_stack_limit(rlim_t limit, int (*check)()) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit small{limit, limit};
        if (limit != 0 && setrlimit(RLIMIT_STACK, &small) != 0) _exit(125);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Touches about a megabyte of stack, far past a 64 KB limit, in frames the compiler cannot fold.
int deep(int depth) {
    volatile char frame[4096];
    std::memset(const_cast<char*>(frame), depth, sizeof frame);
    return depth == 0 ? frame[7] : deep(depth - 1) + (frame[100] != 0 ? 1 : 0);
}

struct LimitCase {
    rlim_t limit;
    const char* what;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.what;
}

class ProgramStack : public testing::TestWithParam<LimitCase> {};

TEST_P(ProgramStack, BodyGetsADeepStackAndItsResult) {
    EXPECT_EQ(in_child_with_stack_limit(
                  GetParam().limit,
                  [] { return platform::run_on_program_stack([] { return deep(250) == 250 ? 42 : 1; }); }),
              42);
}

TEST_P(ProgramStack, WhatTheBodyThrowsComesBack) {
    EXPECT_EQ(in_child_with_stack_limit(GetParam().limit,
                                        [] {
                                            try {
                                                platform::run_on_program_stack(
                                                    []() -> int { throw std::runtime_error("thrown"); });
                                            } catch (const std::runtime_error& error) {
                                                return std::strcmp(error.what(), "thrown") == 0 ? 43 : 1;
                                            }
                                            return 2;
                                        }),
              43);
}

// A signal the body held back and left pending must not arrive on the way out.
TEST_P(ProgramStack, SignalsHeldBackByTheBodyStayHeld) {
    EXPECT_EQ(in_child_with_stack_limit(GetParam().limit,
                                        [] {
                                            const int result = platform::run_on_program_stack([] {
                                                sigset_t term;
                                                sigemptyset(&term);
                                                sigaddset(&term, SIGTERM);
                                                sigprocmask(SIG_BLOCK, &term, nullptr);
                                                raise(SIGTERM);
                                                return 44;
                                            });
                                            sigset_t pending;
                                            sigpending(&pending);
                                            return sigismember(&pending, SIGTERM) == 1 ? result : 3;
                                        }),
              44);
}

// Boundaries: far below the limit that needs a stack of its own, just below it, and the usual one.
INSTANTIATE_TEST_SUITE_P(Limits, ProgramStack,
                         testing::Values(LimitCase{64 * 1024, "limit_64k"},
                                         LimitCase{(1 << 20) - 4096, "just_below_a_megabyte"},
                                         LimitCase{0, "found_limit"}),
                         [](const testing::TestParamInfo<LimitCase>& param) { return param.param.what; });

} // namespace
