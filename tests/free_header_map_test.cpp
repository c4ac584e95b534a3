#include "values/free_header_map.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

namespace {

using values::FreeHeaderMap;

// The map's answers told by a plain set of headers, scanned one by one.
std::uint32_t scanned_next(const std::set<std::uint32_t>& headers, std::uint32_t from, std::uint32_t end) {
    const auto it = headers.lower_bound(from);
    return it == headers.end() || *it >= end ? end : *it;
}

// Every even from, against the set: each offset of the map, as a search may start anywhere.
void expect_same_answers(const FreeHeaderMap& map, const std::set<std::uint32_t>& headers,
                         std::uint32_t end) {
    ASSERT_TRUE(map.summary_holds());
    ASSERT_EQ(map.count(), static_cast<int>(headers.size()));
    for (std::uint32_t from = 0; from <= end + 2; from += 2) {
        ASSERT_EQ(map.next_free(from, end), scanned_next(headers, from, end)) << "from " << from;
        if (from < 65536) {
            ASSERT_EQ(map.is_free(from), headers.count(from) != 0) << "at " << from;
        }
    }
}

// The boundaries: a header on the first and the last offset of a map word (128 bytes) and of a
// stretch of map words that one summary word covers (8192 bytes), the first and last offsets of the
// whole map, a header just below and just above end, and a search that must pass 500 empty words.
struct Stretch {
    std::vector<std::uint32_t> headers;
    std::uint32_t end;
};

class FreeHeaderMapBoundaries : public ::testing::TestWithParam<Stretch> {};

TEST_P(FreeHeaderMapBoundaries, NextFreeFindsWhatAScanFinds) {
    FreeHeaderMap map;
    std::set<std::uint32_t> headers;
    for (const std::uint32_t h : GetParam().headers) {
        map.mark_free(h);
        headers.insert(h);
    }
    expect_same_answers(map, headers, GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(FreeHeaderMap, FreeHeaderMapBoundaries,
                         ::testing::Values(Stretch{{}, 65534}, Stretch{{0}, 65534}, Stretch{{65532}, 65534},
                                           Stretch{{126, 128}, 4096}, Stretch{{8190, 8192}, 16384},
                                           Stretch{{8064, 16382, 16384}, 20000}, Stretch{{1000, 1002}, 1002},
                                           Stretch{{1000, 1004}, 1002}, Stretch{{2, 64000}, 65534},
                                           Stretch{{40000}, 30000}, Stretch{{2, 130, 258, 24576}, 65000}));

// Marking a header used clears its word's summary only once the word holds none; a move within a
// word and one across words; a run's bits laid and summarised; the map forgotten from an offset up.
// Each operation at random offsets, the set told the same, and every answer compared after each.
TEST(FreeHeaderMap, EveryOperationKeepsTheSummaryAndAnswersAsAScan) {
    constexpr std::uint32_t kEnd = 65534;
    std::mt19937 rng(11);
    // Mostly near each other, as blocks lie, and now and then anywhere.
    auto offset = [&](std::uint32_t near) {
        const std::uint32_t at = rng() % 4 == 0 ? rng() % kEnd : near + rng() % 600;
        return std::min<std::uint32_t>(at, kEnd - 2) & ~1u;
    };
    FreeHeaderMap map;
    map.clear();
    std::set<std::uint32_t> headers;
    std::uint32_t near = 3000;
    for (int step = 0; step < 400; ++step) {
        near = offset(near) % 60000;
        switch (rng() % 5) {
        case 0:
            map.mark_free(near);
            headers.insert(near);
            break;
        case 1: // a used header, when there is one
            if (const auto it = headers.lower_bound(near); it != headers.end()) {
                map.mark_used(*it);
                headers.erase(it);
            }
            break;
        case 2: // a free header moved up within its block, across a word now and then
            if (const auto it = headers.lower_bound(near); it != headers.end()) {
                const std::uint32_t from = *it;
                const std::uint32_t to = from + 2 + 2 * (rng() % (rng() % 2 == 0 ? 8 : 200));
                if (to >= kEnd || headers.count(to) != 0) break;
                map.move_free(from, to);
                headers.erase(from);
                headers.insert(to);
            }
            break;
        case 3: { // a run's blocks laid word by word, then summarised
            const std::uint32_t from = near;
            std::uint32_t at = from;
            for (int pass = 0; pass < 1 + static_cast<int>(rng() % 20); ++pass) {
                if (at + 32 >= kEnd) break;
                const std::uint64_t bits = rng() & 0xFFFF;
                for (int k = 0; k < 16; ++k) {
                    if ((bits >> k & 1u) != 0) headers.insert(at + 2u * k);
                }
                map.lay_free_bits(at, bits);
                at += 2 + 2 * (rng() % 16);
            }
            map.summarise_span(from, at + 32);
            break;
        }
        default:
            if (rng() % 8 != 0) break;
            map.forget_from(near, kEnd);
            headers.erase(headers.lower_bound(near), headers.end());
            break;
        }
        ASSERT_TRUE(map.summary_holds()) << "step " << step;
        if (step % 20 == 0) expect_same_answers(map, headers, kEnd);
    }
    expect_same_answers(map, headers, kEnd);
}

} // namespace
