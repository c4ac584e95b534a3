// Fresh memory: it starts as zeros, a zeroing of any span leaves zeros exactly there and nothing else
// changed, whether its pages are handed back or written over, and pages handed back or never used are
// not made; the machine made by new lives there.
#include "machine/machine_hooks.h"
#include "machine/system.h"
#include "platform/pc/fresh_memory.h"
#include "tests/models/fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// How many of the pages that lie wholly inside the span are in memory.
std::size_t resident_pages(const void* at, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + size) & ~(kPage - 1);
    if (end <= first) return 0;
    std::vector<unsigned char> pages((end - first) / kPage);
    if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0) return pages.size();
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

struct Span {
    std::size_t offset, size;
};

// Spans on page boundaries and off them, too small to hand back and large enough, at either end.
const Span kSpans[] = {
    {0, 1},
    {100, 300},
    {0, 4096},
    {0, 6 * 4096},
    {1, 6 * 4096},
    {4095, 6 * 4096 + 2},
    {4096, 10 * 4096},
    {123, 16 * 4096 - 123},
    {0, 16 * 4096},
    {5 * 4096 + 7, 3 * 4096},
};

void expect_zeroed_exactly(const std::uint8_t* bytes, std::size_t total, const Span& span) {
    for (std::size_t i = 0; i < total; ++i) {
        const bool inside = i >= span.offset && i < span.offset + span.size;
        if (bytes[i] != (inside ? 0 : 0xA5)) {
            ADD_FAILURE() << "byte " << i << " is " << int{bytes[i]} << " for the span at " << span.offset
                          << " of " << span.size;
            return;
        }
    }
}

TEST(FreshMemory, StartsAsZerosAndMakesNoPageUntilTouched) {
    const std::size_t size = 16 * kPage + 10;
    auto* bytes = static_cast<std::uint8_t*>(platform::take_fresh_memory(size));
    EXPECT_EQ(resident_pages(bytes, size), 0u);
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; }));
    platform::give_back_fresh_memory(bytes, size);
}

TEST(FreshMemory, ZeroingLeavesZerosInTheSpanAndNothingElseChanged) {
    ASSERT_EQ(kPage, 4096u) << "the spans are laid out for pages of 4 KB";
    const std::size_t total = 20 * kPage;
    for (const Span& span : kSpans) {
        auto* fresh = static_cast<std::uint8_t*>(platform::take_fresh_memory(total));
        std::fill(fresh, fresh + total, 0xA5);
        platform::zero_bytes(fresh + span.offset, span.size);
        expect_zeroed_exactly(fresh, total, span);
        platform::give_back_fresh_memory(fresh, total);

        std::vector<std::uint8_t> other(total, 0xA5);
        platform::zero_bytes(other.data() + span.offset, span.size);
        expect_zeroed_exactly(other.data(), total, span);
    }
}

TEST(FreshMemory, ALargeSpanGivesItsPagesBack) {
    const std::size_t size = 16 * kPage;
    auto* bytes = static_cast<std::uint8_t*>(platform::take_fresh_memory(size));
    std::fill(bytes, bytes + size, 0xA5);
    ASSERT_EQ(resident_pages(bytes, size), 16u);
    platform::zero_bytes(bytes + 100, size - 200);
    EXPECT_EQ(resident_pages(bytes, size), 2u); // the two pages that the span's ends lie in
    platform::give_back_fresh_memory(bytes, size);
}

// The machine made for a run: its data area holds what that of a machine made anywhere else holds,
// without being made, and start-up zeroes the job's part of it again however it was left.
TEST(FreshMemory, TheMachineMadeByNewLivesThere) {
    platform::FakePlatform fake;
    const machine::System elsewhere(fake.services, [] {});
    auto sys = std::make_unique<machine::System>(fake.services, [] {});
    const std::uint8_t* data = sys->data.at(0);
    // Looked at before the bytes are read: a read makes a page too.
    EXPECT_LT(resident_pages(data, 65536), 4u);
    EXPECT_TRUE(std::equal(data, data + 65536, elsewhere.data.at(0)));
    std::fill(sys->data.at(values::layout::kJobVariables), sys->data.at(values::layout::kJobVariablesEnd) + 1,
              0xA5);
    machine::start_system(*sys);
    const std::uint8_t* job = sys->data.at(values::layout::kJobVariables);
    const std::size_t job_size = values::layout::kJobVariablesEnd - values::layout::kJobVariables + 1u;
    EXPECT_TRUE(std::all_of(job, job + job_size, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(sys->data.byte(values::layout::kJobVariables - 1),
              elsewhere.data.byte(values::layout::kJobVariables - 1));
    EXPECT_EQ(sys->data.byte(values::layout::kScratch), elsewhere.data.byte(values::layout::kScratch));
}

} // namespace
