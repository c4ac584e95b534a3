#include "platform/host/interrupted_calls.h"
#include "platform/pc/signals.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A call that answers from a script of (result, errno) pairs, one a call, and counts them.
struct ScriptedCall {
    std::vector<std::pair<int, int>> answers;
    mutable std::size_t made = 0;
    int operator()() const {
        const auto [result, error] = answers[made++];
        errno = error;
        return result;
    }
};

// Interruptions are ridden out; any other answer, success or failure, comes back at once; a
// termination pending after an interruption ends the retries with the interruption itself.
TEST(InterruptedCalls, RetriesOnlyInterruptionsAndNotPastATermination) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> answers;
        platform::Ending termination; // pending before the call
        int result;
        int error;
        std::size_t made;
    };
    const Case cases[] = {
        {"at once", {{7, 0}}, platform::Ending::None, 7, 0, 1},
        {"a failure of its own", {{-1, EIO}}, platform::Ending::None, -1, EIO, 1},
        {"after two interruptions", {{-1, EINTR}, {-1, EINTR}, {0, 0}}, platform::Ending::None, 0, 0, 3},
        {"interrupted, then failing", {{-1, EINTR}, {-1, ENOSPC}}, platform::Ending::None, -1, ENOSPC, 2},
        {"interrupted with a termination pending",
         {{-1, EINTR}, {5, 0}},
         platform::Ending::Terminate,
         -1,
         EINTR,
         1},
        {"done although a termination is pending", {{5, 0}}, platform::Ending::Terminate, 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.termination != platform::Ending::None) platform::request_termination(c.termination);
        const ScriptedCall call{c.answers};
        errno = 0;
        const int result = platform::retry_after_signal(call);
        const int error = errno;
        platform::clear_termination();
        EXPECT_EQ(result, c.result);
        if (c.result == -1) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(call.made, c.made);
    }
}

} // namespace
