// The soak: whole jobs in pipe mode on random inputs (random bytes, random lengths, random quoting and
// separators, inputs around every limit of the string area and the entry table), run in parallel. Each
// output file is compared byte for byte with the independent model of the expected bytes; where the
// model says the job cannot fit, the run must end with status 1 and leave no output file. Nothing but
// the input and the output may be left in the directory. TALVEN_SOAK_RUNS sets the number of runs
// (1,000 when unset; 200 in a build with AddressSanitizer, whose program takes some twenty times as
// long to start and run) and TALVEN_SOAK_SEED the first seed.
#include "tests/models/output_model.h"
#include "tests/support/run_program.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::run_program;
using test_support::TempDir;

constexpr const char* kInputName = "IN.TXT";
constexpr const char* kOutputName = "OUT.TXT";

unsigned setting(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10))
                                              : fallback;
}

class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // One input of a kind chosen from the seed; `kind` names it for the report.
    std::string input(std::string& kind) {
        switch (pick(10)) {
        case 0:
            kind = "random bytes";
            return bytes(pick(3000), [this] { return static_cast<char>(pick(256)); });
        case 1:
            kind = "bytes the reader treats specially";
            return bytes(pick(3000), [this] {
                static constexpr char kSpecial[] = {',',  '"', '\r', '\n', ' ',    '\t',
                                                    '\0', 'a', 'b',  'Z',  '\xe9', '\x1a'};
                return kSpecial[pick(pick(50) == 0 ? 12 : 11)];
            });
        case 2:
            kind = "items with random quoting and separators";
            return items(pick(400), 40);
        case 3:
            kind = "long items";
            return items(pick(30), 400);
        case 4:
            kind = "one-character entries around the area's end";
            return entries(4490 + pick(16), 1);
        case 5:
            kind = "ten-character entries around the area's end";
            return entries(1494 + pick(10), 10);
        case 6:
            kind = "eighty-character entries around the area's end";
            return entries(215 + pick(9), 80);
        case 7:
            kind = "empty items around the table's end";
            return empties(4990 + pick(20));
        case 8:
            kind = "entries leaving 16 to 24 bytes free";
            return leaving_free(16 + 2 * pick(5));
        default:
            kind = "random printing lines";
            return entries(pick(2000), 1 + pick(12), true);
        }
    }

  private:
    unsigned pick(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(rng_() % n); }
    template <typename Byte> std::string bytes(unsigned n, Byte&& byte) {
        std::string s;
        for (unsigned k = 0; k < n; ++k)
            s.push_back(byte());
        return s;
    }
    char printing() { return static_cast<char>(0x20 + pick(95)); }
    // How a file ends: the end mark, nothing, or bytes after the end mark that must not be read.
    std::string ending() {
        switch (pick(4)) {
        case 0:
            return "";
        case 1:
            return "\x1a";
        case 2:
            return "\x1a" + bytes(pick(200), [this] { return printing(); });
        default:
            return "\r\n";
        }
    }
    std::string separator() {
        static const char* const kSeparators[] = {",", "\r\n", "\r", "\n", ", ", " ,", "\r\n\n", "\n\r"};
        return kSeparators[pick(8)];
    }
    std::string items(unsigned n, unsigned longest) {
        std::string s;
        for (unsigned k = 0; k < n; ++k) {
            const bool quoted = pick(4) == 0;
            std::string item = bytes(pick(longest + 1), [this] {
                const unsigned r = pick(40);
                return r == 0 ? '\t' : r == 1 ? '\0' : r == 2 ? ',' : r == 3 ? '"' : printing();
            });
            if (quoted) item = "\"" + item + (pick(8) == 0 ? "" : "\"");
            s += std::string(pick(3), ' ') + item + separator();
        }
        return s + ending();
    }
    // Lines of one entry each, in random order, with the end mark so that no empty entry is added.
    std::string entries(unsigned n, unsigned length, bool any_length = false) {
        std::string s;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned size = any_length ? 1 + pick(length) : length;
            s += bytes(size, [this] {
                static constexpr char kPlain[] =
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-";
                return kPlain[pick(sizeof kPlain - 1)];
            });
            s += "\r\n";
        }
        return s + "\x1a";
    }
    // One-character entries and one of 1 to 4 characters, in random places, that leave `free_bytes`
    // of the area free after loading (20 are needed to go on).
    std::string leaving_free(unsigned free_bytes) {
        const std::size_t room =
            output_model::entry_capacity(std::string(kInputName).size(), std::string(kOutputName).size()) -
            free_bytes;
        const unsigned odd_length = room % 4 == 0 ? 1 + pick(2) : 3 + pick(2);
        const std::size_t ones = (room - output_model::block_cost(odd_length)) / 4;
        const std::size_t odd_place = pick(static_cast<unsigned>(ones) + 1);
        std::string s;
        for (std::size_t k = 0; k <= ones; ++k) {
            const unsigned length = k == odd_place ? odd_length : 1;
            s += bytes(length, [this] { return static_cast<char>('a' + pick(26)); }) + "\r\n";
        }
        return s + "\x1a";
    }
    std::string empties(unsigned n) {
        std::string s;
        for (unsigned k = 0; k < n; ++k)
            s += pick(2) == 0 ? "," : "\r\n";
        return s + "\x1a";
    }

    std::mt19937 rng_;
};

// What one run found wrong, or an empty string; `must_fail` tells whether the model expected a failure.
std::string soak_one(unsigned seed, bool& must_fail) {
    Generator generator(seed);
    std::string kind;
    const std::string file = generator.input(kind);
    const auto expected =
        output_model::expected_output(file, std::string(kInputName).size(), std::string(kOutputName).size());
    must_fail = !expected;
    TempDir dir;
    dir.write(kInputName, file);
    const auto run = run_program(dir.path(), std::string(kInputName) + "\n" + kOutputName + "\n");
    const std::vector<std::string> names = dir.names();
    const std::string where =
        "seed " + std::to_string(seed) + " (" + kind + ", " + std::to_string(file.size()) + " bytes): ";
    if (expected) {
        if (run.exit_status != 0)
            return where + "exit status " + std::to_string(run.exit_status) + ", signal " +
                   std::to_string(run.signal);
        if (dir.read(kOutputName) != *expected) return where + "the output differs from the model";
        if (names != std::vector<std::string>{kInputName, kOutputName})
            return where + "other files left in the directory";
        return "";
    }
    if (run.exit_status != 1)
        return where + "expected the failure's status 1, got " + std::to_string(run.exit_status);
    if (names != std::vector<std::string>{kInputName}) return where + "a failed job left files behind";
    return "";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kDefaultRuns = 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr unsigned kDefaultRuns = 200;
#else
constexpr unsigned kDefaultRuns = 1000;
#endif
#else
constexpr unsigned kDefaultRuns = 1000;
#endif

TEST(Soak, WholeJobsOnRandomInputsMatchTheModel) {
    const unsigned runs = setting("TALVEN_SOAK_RUNS", kDefaultRuns);
    const unsigned first_seed = setting("TALVEN_SOAK_SEED", 20240601);
    std::atomic<unsigned> next{0};
    std::atomic<unsigned> failing_inputs{0};
    std::mutex lock;
    std::vector<std::string> faults;
    auto worker = [&] {
        for (unsigned k = next++; k < runs; k = next++) {
            bool must_fail = false;
            const std::string fault = soak_one(first_seed + k, must_fail);
            failing_inputs += must_fail ? 1 : 0;
            if (fault.empty()) continue;
            std::lock_guard<std::mutex> hold(lock);
            faults.push_back(fault);
        }
    };
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    std::printf("%u runs, %u of them on inputs the job cannot hold\n", runs, failing_inputs.load());
    if (runs >= 100) {
        EXPECT_GT(failing_inputs.load(), 0u) << "no input reached a limit";
        EXPECT_LT(failing_inputs.load(), runs / 2)
            << "most inputs fail: the generator misses the normal case";
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << runs
                                << " runs went wrong; the first: " << faults.front();
}

} // namespace
