// read_item over a 16 KB file on the host disk: opening it on channel 1, every item read as the
// loader reads them (the end test before each), and closing it.
#include "machine/machine_hooks.h"
#include "tests/models/fake_system.h"
#include "values/text.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>

namespace {

// 16 KB of lines of 1 to 12 characters, a few of them quoted with a comma inside.
std::string sixteen_kilobytes() {
    std::mt19937 rng(3);
    std::string file;
    while (file.size() < 16 * 1024 - 20) {
        std::string item(1 + rng() % 12, ' ');
        for (char& c : item)
            c = static_cast<char>('a' + rng() % 26);
        file += rng() % 10 == 0 ? "\"" + item + ", x\"\r\n" : item + "\r\n";
    }
    return file + "\x1a";
}

void read_item_16k(benchmark::State& state) {
    test_support::FakeSystem f;
    machine::start_system(f.sys);
    f.dir.write("IN.TXT", sixteen_kilobytes());
    const std::uint8_t name[] = {'I', 'N', '.', 'T', 'X', 'T'};
    std::size_t items = 0;
    for (auto _ : state) {
        f.sys.channels.open_channel(1, values::make_text(f.sys.strings, name), 0);
        items = 0;
        while (f.sys.reader.at_end_of_data(1) == 0) {
            f.sys.reader.select_input_channel(1);
            f.sys.strings.release_temporary(f.sys.reader.read_item());
            ++items;
        }
        f.sys.channels.close_channel(1);
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16 * 1024);
}
BENCHMARK(read_item_16k)->Unit(benchmark::kMicrosecond);

} // namespace
