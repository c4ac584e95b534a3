// get_block under the marquee's churn: three pieces made and released per step, in an area full to
// its last 20 bytes (4,498 one-character entries) and in a half-full one.
#include "bench/values_fixture.h"

#include <benchmark/benchmark.h>

namespace {

void marquee_churn(benchmark::State& state) {
    bench_values::LoadedArea loaded(std::vector<int>(static_cast<std::size_t>(state.range(0)), 1));
    loaded.working_screen();
    int p = 2;
    for (auto _ : state)
        loaded.marquee(p);
}
BENCHMARK(marquee_churn)->Arg(4498)->Arg(2250);

} // namespace
