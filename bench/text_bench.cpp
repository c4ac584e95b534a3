// compare_text and exchange_text on entries as the sort meets them.
#include "bench/values_fixture.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

// Random entries of the given length, as many as the area holds; neighbours are compared in turn.
void compare_entries(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int count = std::min(1000, 17000 / (length + 3));
    bench_values::LoadedArea loaded(std::vector<int>(static_cast<std::size_t>(count), length));
    int k = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(values::compare_text(loaded.area, loaded.slot(k), loaded.slot(k + 1)));
        k = k == count - 1 ? 1 : k + 1;
    }
}
BENCHMARK(compare_entries)->Arg(1)->Arg(10)->Arg(80);

// Two equal texts of 80 bytes: the comparison reads every byte.
void compare_equal(benchmark::State& state) {
    bench_values::LoadedArea loaded(std::vector<int>{});
    const std::string text(80, 'q');
    loaded.hold(loaded.slot(1), text);
    loaded.hold(loaded.slot(2), text);
    for (auto _ : state)
        benchmark::DoNotOptimize(values::compare_text(loaded.area, loaded.slot(1), loaded.slot(2)));
}
BENCHMARK(compare_equal);

void exchange_entries(benchmark::State& state) {
    bench_values::LoadedArea loaded(std::vector<int>(1000, 10));
    int k = 1;
    for (auto _ : state) {
        values::exchange_text(loaded.area, loaded.slot(k), loaded.slot(1001 - k));
        k = k == 1000 ? 1 : k + 1;
    }
    benchmark::DoNotOptimize(loaded.area.invariant_holds());
}
BENCHMARK(exchange_entries);

} // namespace
