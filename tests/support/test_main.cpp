// The test binary's start: the tests run as they would from a fresh interactive shell (see
// fresh_start.h), so that none of them depends on how the binary was started.
#include "tests/support/fresh_start.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    test_support::start_afresh();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
