// The string area against a reference written plainly from its rules, on random operation sequences:
// the walks and compaction that skip what cannot change must leave every block, search start,
// allocation count and failure exactly as the plain rules give them.
#include "tests/string_area_reference.h"

#include <gtest/gtest.h>
#include <random>

namespace {

struct Sequence {
    std::uint32_t data_area_size;
    unsigned seed;
    int steps;
};

class StringAreaModel : public ::testing::TestWithParam<Sequence> {};

TEST_P(StringAreaModel, RandomOperationsMatchTheReference) {
    const Sequence run = GetParam();
    reference::Duel duel(run.data_area_size);
    std::mt19937 rng(run.seed);
    auto next = [&rng] { return static_cast<std::uint8_t>(rng()); };
    for (int k = 0; k < run.steps; ++k) {
        const std::string difference = duel.step(next);
        ASSERT_EQ(difference, "") << "step " << k;
    }
}

// Small areas fill at once, so that failures, merging and compaction come often; the full-size area
// takes longer sequences to reach its end.
INSTANTIATE_TEST_SUITE_P(StringArea, StringAreaModel,
                         ::testing::Values(Sequence{values::layout::MinimumSize + 62, 1, 20000},
                                           Sequence{values::layout::MinimumSize + 300, 2, 20000},
                                           Sequence{values::layout::MinimumSize + 1000, 3, 20000},
                                           Sequence{values::layout::MinimumSize + 4000, 4, 30000},
                                           Sequence{65536, 5, 60000}, Sequence{65536, 6, 60000}));

} // namespace
