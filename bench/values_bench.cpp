// compare_text in the sort's worst case: 4,498 one-character entries in ascending order, compared as
// the partitioning pass does on sorted input (the pivot against every later entry, about 10 million
// comparisons), beside a plain memcmp loop over the same bytes in the same run.
#include "values/string_area.h"
#include "values/text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int Entries = 4498;

values::TextDescriptor slot(int k) {
    return values::TextDescriptor{static_cast<values::Offset>(values::layout::JobVariables + 4 * k)};
}

struct SortedTable {
    SortedTable()
        : data(std::make_unique<values::DataArea>()), area(std::make_unique<values::StringArea>(*data)) {
        for (int k = 1; k <= Entries; ++k) {
            const std::uint8_t byte = static_cast<std::uint8_t>(' ' + (k - 1) * 95 / Entries);
            values::assign_text(*area, slot(k), values::make_text(*area, {&byte, 1}));
        }
    }
    std::unique_ptr<values::DataArea> data;
    std::unique_ptr<values::StringArea> area;
};

// The comparisons of the partitioning pass on sorted input: J runs down from the range's top to the
// pivot's slot, then the range loses its first entry, until ranges of ten remain.
template <typename Compare> std::int64_t sorted_pass(Compare&& compare) {
    std::int64_t comparisons = 0;
    for (int left = 1; Entries - left >= 9; ++left) {
        for (int j = Entries; j > left; --j) {
            benchmark::DoNotOptimize(compare(left, j));
            ++comparisons;
        }
    }
    return comparisons;
}

void report(benchmark::State& state, std::int64_t comparisons) {
    state.counters["comparisons"] = static_cast<double>(comparisons);
    state.counters["per_compare"] =
        benchmark::Counter(static_cast<double>(comparisons),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void compare_text_sorted_pass(benchmark::State& state) {
    SortedTable table;
    std::int64_t comparisons = 0;
    for (auto _ : state)
        comparisons =
            sorted_pass([&](int a, int b) { return values::compare_text(*table.area, slot(a), slot(b)); });
    report(state, comparisons);
}

struct Bytes {
    const std::uint8_t* first;
    std::size_t length;
};

int compare_bytes(const Bytes& a, const Bytes& b) {
    const int c = std::memcmp(a.first, b.first, std::min(a.length, b.length));
    return c != 0 ? (c < 0 ? -1 : 1) : (a.length > b.length) - (a.length < b.length);
}

void memcmp_sorted_pass(benchmark::State& state) {
    SortedTable table;
    std::vector<Bytes> entries(Entries + 1);
    for (int k = 1; k <= Entries; ++k) {
        const auto bytes = table.area->bytes(slot(k));
        entries[static_cast<std::size_t>(k)] = Bytes{bytes.data(), bytes.size()};
    }
    std::int64_t comparisons = 0;
    for (auto _ : state) {
        comparisons = sorted_pass([&](int a, int b) {
            return compare_bytes(entries[static_cast<std::size_t>(a)], entries[static_cast<std::size_t>(b)]);
        });
    }
    report(state, comparisons);
}

BENCHMARK(compare_text_sorted_pass)->Unit(benchmark::kMillisecond);
BENCHMARK(memcmp_sorted_pass)->Unit(benchmark::kMillisecond);

} // namespace
