// load_entries and write_entries on the race's inputs: 4,000 entries of 2 characters, 4,498 of 1,
// 1,499 of 10 and 219 of 80, of random printing characters on CR LF lines with the end mark, on the
// fake platform with the host disk in a temporary directory. Each iteration loads the input into a
// fresh job, or writes the loaded table to a new output file; start-up, opening and closing are not
// timed.
#include "machine/machine_hooks.h"
#include "sortjob/entry_loader.h"
#include "sortjob/result_writer.h"
#include "tests/models/fake_system.h"
#include "values/text.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <string>

namespace {

// The printing characters but the blank, the comma and the quote: every line is one entry.
std::string input_of(int count, int length) {
    std::mt19937 rng(7);
    std::string file;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < length; ++i) {
            char c = 0;
            do
                c = static_cast<char>(0x21 + rng() % 94);
            while (c == '"' || c == ',');
            file += c;
        }
        file += "\r\n";
    }
    return file + "\x1a";
}

// A started system with the input on its drive C: and a job, the input name in its variable.
std::unique_ptr<test_support::FakeSystem> started(const std::string& input) {
    auto f = std::make_unique<test_support::FakeSystem>();
    machine::start_system(f->sys);
    f->job.emplace(f->sys);
    f->dir.write("IN.TXT", input);
    return f;
}

values::TextDescriptor name(test_support::FakeSystem& f, const char* text) {
    const std::string bytes(text);
    const values::TextDescriptor variable{sortjob::job_layout::kInputName};
    values::assign_text(f.sys.strings, variable,
                        values::make_text(f.sys.strings, {reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                          bytes.size()}));
    return variable;
}

void load_entries(benchmark::State& state) {
    const std::string input = input_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        const auto f = started(input);
        const values::TextDescriptor input_name = name(*f, "IN.TXT");
        state.ResumeTiming();
        sortjob::load_entries(*f->job, input_name);
        state.PauseTiming();
        f->sys.channels.close_all_channels();
        state.ResumeTiming();
    }
}

void write_entries(benchmark::State& state) {
    const std::string input = input_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        const auto f = started(input);
        sortjob::load_entries(*f->job, name(*f, "IN.TXT"));
        sortjob::open_output(*f->job, name(*f, "OUT.TXT"));
        state.ResumeTiming();
        sortjob::write_entries(*f->job);
        state.PauseTiming();
        f->sys.channels.close_all_channels();
        f->sys.services.disk.abandon_outputs();
        state.ResumeTiming();
    }
}

BENCHMARK(load_entries)
    ->Args({4000, 2})
    ->Args({4498, 1})
    ->Args({1499, 10})
    ->Args({219, 80})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(write_entries)
    ->Args({4000, 2})
    ->Args({4498, 1})
    ->Args({1499, 10})
    ->Args({219, 80})
    ->Unit(benchmark::kMicrosecond);

} // namespace
