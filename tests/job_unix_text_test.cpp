// Whole jobs from a pipe in the host text mode (TALVEN_TEXT=unix): a Unix text file gives the same
// sorted entries, the same screen and the same failures as its machine form (CR LF and the end mark)
// in the exact mode, as the independent model of a job says; the output is stored as Unix text, and
// printers and the screen are not touched by the mode.
#include "tests/models/output_model.h"
#include "tests/support/run_program.h"
#include "tests/support/text_forms.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::disk_file_bytes;
using test_support::machine_form;
using test_support::run_program;
using test_support::TempDir;

const std::vector<std::string> kUnixText = {"TALVEN_TEXT=unix"};

std::string names(const std::string& input, const std::string& output) {
    return input + "\n" + output + "\n";
}

// The Unix form of an output in the machine's form: its bytes before the end mark, each carriage
// return and line feed made a line feed.
std::string unix_form(const std::string& machine_output) {
    const std::string data = machine_output.substr(0, machine_output.find('\x1a'));
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) out += data[i];
    return out;
}

struct SettingCase {
    const char* what;
    std::vector<std::string> environment;
    bool text_mode;
};

// The file of a new user on Linux: lines ended by a line feed, no end mark. Without the mode its line
// feeds join the lines into one entry, as the model says.
TEST(JobUnixText, AUnixFileSortsLineByLineOnlyInTheTextMode) {
    const std::string file = "banana\napple\ncherry\n";
    const SettingCase cases[] = {
        {"text mode", kUnixText, true},
        {"no setting", {}, false},
        {"the name in capitals", {"TALVEN_TEXT=UNIX"}, true},
    };
    for (const SettingCase& c : cases) {
        TempDir dir;
        dir.write("IN.TXT", file);
        const auto run = run_program(dir.path(), names("IN.TXT", "OUT.TXT"), c.environment);
        EXPECT_EQ(run.exit_status, 0) << c.what;
        EXPECT_EQ(dir.read("OUT.TXT"),
                  c.text_mode ? "apple\nbanana\ncherry\n" : *output_model::expected_output(file, 6, 7))
            << c.what;
        EXPECT_EQ(dir.names().size(), 2u) << c.what << ": no temporary is left";
    }
}

// Inputs of the text mode, each with what it sorts to: a file already in the machine's form reads
// the same, an empty file has no entries, the last line needs no line end, a carriage return alone
// still ends a line.
TEST(JobUnixText, EdgesOfAUnixInput) {
    const struct {
        const char* what;
        std::string input;
        std::string output;
    } cases[] = {
        {"machine form with its end mark", "b\r\na\r\n\x1a", "a\nb\n"},
        {"empty file", "", ""},
        {"last line without a line feed", "b\na", "a\nb\n"},
        {"a file ending in a carriage return", "b\na\r", "a\nb\n"},
        {"carriage return alone", "b\ra\n", "a\nb\n"},
        {"empty lines are empty entries", "b\n\n\na\n", "\n\na\nb\n"},
        {"an end mark in the file ends the data",
         "b\na\n\x1a"
         "c\n",
         "a\nb\n"},
        {"commas and quotes as ever", "\"Smith, John\"\nDoe, Jane\n", "Doe\nJane\nSmith, John\n"},
        {"a quoted item runs over line ends", "\"b\na\n", "b\na\n\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("IN.TXT", c.input);
        const auto run = run_program(dir.path(), names("IN.TXT", "OUT.TXT"), kUnixText);
        EXPECT_EQ(run.exit_status, 0) << c.what;
        EXPECT_EQ(dir.read("OUT.TXT"), c.output) << c.what;
    }
}

class Inputs {
  public:
    explicit Inputs(unsigned seed) : rng_(seed) {}

    std::string next(unsigned round) {
        switch (round % 5) {
        case 0:
            return bytes(pick(3000), "\n\n\r,\" \tab\0\x1a"); // the reader's special bytes
        case 1:
            return lines(pick(600), 12);
        case 2:
            return lines(2100 + pick(300), 10); // around the string area's end
        case 3:
            return std::string(4990 + pick(20), '\n'); // empty entries around the table's end
        default:
            return lines(pick(40), 300); // items cut at 255 characters
        }
    }

  private:
    unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
    std::string bytes(unsigned n, const char (&alphabet)[12]) {
        std::string s(n, ' ');
        for (char& c : s)
            c = alphabet[pick(11)];
        return s;
    }
    std::string lines(unsigned n, unsigned longest) {
        std::string s;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned size = 1 + pick(longest);
            for (unsigned i = 0; i < size; ++i)
                s += static_cast<char>('a' + pick(26));
            s += pick(10) == 0 ? "\r\n" : "\n";
        }
        if (pick(3) == 0 && !s.empty()) s.pop_back(); // no line end after the last line
        return s;
    }
    std::mt19937 rng_;
};

// Compares one input's two jobs with the model; true when the model expects the job to fail.
bool compare_with_model(const std::string& unix_file) {
    const std::string machine = machine_form(unix_file);
    const std::optional<std::string> expected = output_model::expected_output(machine, 6, 7);
    TempDir dir;
    dir.write("UNIX.TXT", unix_file);
    dir.write("MACHINE.TXT", machine);
    const auto text_run = run_program(dir.path(), names("UNIX.TXT", "OUT.TXT"), kUnixText);
    const auto exact_run = run_program(dir.path(), names("MACHINE.TXT", "EXACT.TXT"));
    if (!expected) {
        EXPECT_EQ(text_run.exit_status, 1);
        EXPECT_EQ(exact_run.exit_status, 1);
        EXPECT_FALSE(dir.exists("OUT.TXT"));
        EXPECT_FALSE(dir.exists("EXACT.TXT"));
        return true;
    }
    EXPECT_EQ(exact_run.exit_status, 0);
    EXPECT_EQ(dir.read("EXACT.TXT"), *expected);
    EXPECT_EQ(text_run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), unix_form(*expected));
    return false;
}

// The model's word for the machine form decides: where it expects an output, the exact mode writes
// it on the machine form and the text mode its Unix form on the Unix file; where it expects the job
// to fail, both fail and write nothing. The jobs run four at a time.
TEST(JobUnixText, AUnixFileInTheTextModeEndsAsItsMachineFormInTheExactMode) {
    constexpr unsigned kRounds = 60;
    constexpr unsigned kWorkers = 4;
    Inputs inputs(1017);
    std::vector<std::string> files;
    for (unsigned round = 0; round < kRounds; ++round)
        files.push_back(inputs.next(round));
    std::atomic<int> failing{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (unsigned round = w; round < kRounds; round += kWorkers) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(files[round].size()) +
                             " bytes");
                if (compare_with_model(files[round])) ++failing;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_GT(failing.load(), 5) << "the inputs reach the limits";
    EXPECT_LT(failing.load(), 30) << "most inputs sort";
}

// The mode belongs to disk files: the screen shows the same in both modes, and a printer receives
// carriage returns and line feeds.
TEST(JobUnixText, TheScreenAndThePrinterAreNotTouched) {
    TempDir dir;
    dir.write("UNIX.TXT", "pear\nfig\n" + std::string(85, 'x') + "\n");
    dir.write("MACHINE.TXT", machine_form("pear\nfig\n" + std::string(85, 'x') + "\n"));
    const auto text_screen = run_program(dir.path(), names("UNIX.TXT", "SCRN:"), kUnixText);
    const auto exact_screen = run_program(dir.path(), names("MACHINE.TXT", "SCRN:"));
    EXPECT_EQ(text_screen.exit_status, 0);
    EXPECT_NE(text_screen.output.find("fig\npear\n"), std::string::npos) << text_screen.output;
    EXPECT_EQ(text_screen.output, exact_screen.output);

    std::vector<std::string> printer = kUnixText;
    printer.push_back("TALVEN_LPT1=" + (dir / "printer.out").string());
    const auto printed = run_program(dir.path(), names("UNIX.TXT", "LPT1:"), printer);
    EXPECT_EQ(printed.exit_status, 0);
    EXPECT_EQ(dir.read("printer.out"), "fig\r\npear\r\n" + std::string(80, 'x') + "\r\nxxxxx\r\n");
}

TEST(JobUnixText, TheSameNameForInputAndOutputSortsTheFileInPlace) {
    TempDir dir;
    dir.write("DATA.TXT", "c\nb\na\n");
    EXPECT_EQ(run_program(dir.path(), names("DATA.TXT", "DATA.TXT"), kUnixText).exit_status, 0);
    EXPECT_EQ(dir.read("DATA.TXT"), "a\nb\nc\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"DATA.TXT"});
}

TEST(JobUnixText, AFailingJobLeavesTheOutputAsItWas) {
    TempDir dir;
    dir.write("BIG.TXT", std::string(20000, 'x') + "\n"); // more text than the area holds
    dir.write("OUT.TXT", "precious\n");
    EXPECT_EQ(run_program(dir.path(), names("BIG.TXT", "OUT.TXT"), kUnixText).exit_status, 1);
    EXPECT_EQ(dir.read("OUT.TXT"), "precious\n");
    EXPECT_EQ(dir.names().size(), 2u);
}

} // namespace
