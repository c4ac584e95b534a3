// sort_entries on 4,498 one-character entries, ascending (the N^2/2 worst case, no exchange) and in
// random order (a marquee step before every partition exchange), on the fake platform's screen.
#include "machine/machine_hooks.h"
#include "sortjob/sort_engine.h"
#include "tests/models/fake_system.h"
#include "values/text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr int kEntries = 4498;

struct SortBench {
    SortBench() {
        machine::start_system(f.sys);
        f.job.emplace(f.sys);
        machine::begin_job(f.sys);
    }
    // The table as loading leaves it, and the working screen's display text and P.
    void load(const std::vector<std::uint8_t>& bytes) {
        f.sys.data.zero(values::layout::kJobVariables, values::layout::kJobVariablesEnd);
        f.sys.strings.init_string_area();
        sortjob::Job& job = *f.job;
        for (int k = 1; k <= kEntries; ++k)
            values::assign_text(
                f.sys.strings, sortjob::entry_slot(k),
                values::make_text(f.sys.strings, {&bytes[static_cast<std::size_t>(k - 1)], 1}));
        job.set_number(sortjob::job_layout::kEntryCount, values::number_from_integer(kEntries));
        values::assign_text(f.sys.strings, values::TextDescriptor{sortjob::job_layout::kDisplayText},
                            job.constants.working_text);
        job.set_number(sortjob::job_layout::kMarqueePosition, values::number_from_integer(2));
    }
    test_support::FakeSystem f;
};

std::vector<std::uint8_t> one_character_entries(bool ascending) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> bytes(kEntries);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(0x21 + rng() % 94);
    if (ascending) std::sort(bytes.begin(), bytes.end());
    return bytes;
}

// Sorted input stays sorted, so the table is loaded once.
void sort_entries_ascending(benchmark::State& state) {
    SortBench bench;
    bench.load(one_character_entries(true));
    for (auto _ : state)
        sortjob::sort_entries(*bench.f.job);
    state.counters["comparisons"] =
        static_cast<double>(bench.f.job->counters.comparisons) / static_cast<double>(state.iterations());
}
BENCHMARK(sort_entries_ascending)->Unit(benchmark::kMillisecond);

void sort_entries_random(benchmark::State& state) {
    SortBench bench;
    const std::vector<std::uint8_t> bytes = one_character_entries(false);
    std::uint64_t marquee = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.load(bytes);
        bench.f.job->counters = {};
        state.ResumeTiming();
        sortjob::sort_entries(*bench.f.job);
        marquee = bench.f.job->counters.marquee_calls;
    }
    state.counters["marquee_steps"] = static_cast<double>(marquee);
}
BENCHMARK(sort_entries_random)->Unit(benchmark::kMillisecond);

} // namespace
