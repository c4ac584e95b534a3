// The values layer's hot paths. compare_text in the sort's worst case: 4,498 one-character entries in
// ascending order, compared as the partitioning pass does on sorted input (the pivot against every later
// entry, about 10 million comparisons), beside a plain memcmp loop over the same bytes in the same run.
#include "values/string_area.h"
#include "values/text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kEntries = 4498;

values::TextDescriptor slot(int k) {
    return values::TextDescriptor{static_cast<values::Offset>(values::layout::kJobVariables + 4 * k)};
}

struct SortedTable {
    SortedTable()
        : data(std::make_unique<values::DataArea>()), area(std::make_unique<values::StringArea>(*data)) {
        for (int k = 1; k <= kEntries; ++k) {
            const std::uint8_t byte = static_cast<std::uint8_t>(' ' + (k - 1) * 95 / kEntries);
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
    for (int left = 1; kEntries - left >= 9; ++left) {
        for (int j = kEntries; j > left; --j) {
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
    std::vector<Bytes> entries(kEntries + 1);
    for (int k = 1; k <= kEntries; ++k) {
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

// The marquee's three pieces in an area filled to its last 20 bytes: every piece reaches the end of
// the area, so each one ends in a merge or a compaction.
void marquee_pieces_full_area(benchmark::State& state) {
    values::DataArea data;
    values::StringArea area(data);
    values::ConstantArea constants(data);
    const values::TextDescriptor display = slot(0);
    values::assign_text(area, display, constants.add_text("-----------"));
    const std::uint8_t name[7] = {'I', 'N', 'P', 'U', 'T', 'S', '1'};
    values::assign_text(area, slot(5001), values::make_text(area, {name, 6}));
    values::assign_text(area, slot(5002), values::make_text(area, {name, 7}));
    area.take_from_top(194);
    const std::uint8_t byte = 'e';
    for (int k = 1; k <= kEntries; ++k)
        values::assign_text(area, slot(k), values::make_text(area, {&byte, 1}));
    values::assign_text(area, display, constants.add_text("-TALVEN WORKING-"));
    std::int16_t p = 2;
    for (auto _ : state) {
        area.release_temporary(values::left_text(area, display, static_cast<std::int16_t>(p - 1)));
        area.release_temporary(values::middle_text(area, display, p, 1));
        area.release_temporary(values::right_text(area, display, static_cast<std::int16_t>(16 - p)));
        p = p == 15 ? 2 : static_cast<std::int16_t>(p + 1);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(marquee_pieces_full_area);
BENCHMARK(compare_text_sorted_pass)->Unit(benchmark::kMillisecond);
BENCHMARK(memcmp_sorted_pass)->Unit(benchmark::kMillisecond);

} // namespace
