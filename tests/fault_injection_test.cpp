// Faults injected into whole jobs: a full disk, a read-only output directory, an output name taken by
// a directory, printers that fail, termination signals at random moments, the end of piped input at
// each prompt, and a terminal closed under the program. After each: the exit status of that failure
// (0 normal end, 1 a failure passed to the trap, 3 the break key, death by the signal for SIGTERM,
// SIGHUP and SIGQUIT), an existing output file unchanged unless the job ended normally, no temporary
// file left beside it, and in a terminal the terminal's settings as they were.
#include "tests/models/output_model.h"
#include "tests/support/run_program.h"
#include "tests/support/small_disk.h"
#include "tests/support/text_forms.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test_support::tmux_available;

using test_support::run_program;
using test_support::TempDir;
using namespace std::chrono_literals;

const std::string kOldOutput = "the output of an earlier run\r\n\x1a";

using test_support::random_entries;

// The slowest job the area holds: 4,498 equal entries, about ten million comparisons.
std::string long_job() {
    std::string file;
    for (int k = 0; k < 4498; ++k)
        file += "q\r\n";
    return file + "\x1a";
}

// Entries in descending order: every partition pass exchanges, so a paced sort of them takes seconds
// (equal entries, as above, are sorted without a single exchange, and a pace never holds them up).
std::string exchanging_job() {
    std::string file;
    for (int k = 999; k >= 500; --k)
        file += std::to_string(k) + "\r\n";
    return file + "\x1a";
}

// How long a whole job of the input takes here, from its start to its end.
void time_job(const std::string& input, std::chrono::microseconds& length) {
    TempDir timing;
    timing.write("IN.TXT", input);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program(timing.path(), "IN.TXT\nOUT.TXT\n").exit_status, 0);
    length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

using test_support::SmallDisk;

// Writes `bytes` of filler, as far as they fit.
void fill(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(4096, 'f');
    for (std::size_t done = 0; done < bytes && out; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
}

TEST(FaultInjection, DiskFullWhileWritingKeepsTheOldOutput) {
    SmallDisk disk("size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root and mount rights)";
    disk.dir().write("OUT.TXT", kOldOutput);
    // About 12 KB stay free; the output of 1,499 entries of ten characters needs 18 KB.
    fill(disk.dir() / "FILLER", 48 * 1024);
    TempDir dir;
    dir.write("IN.TXT", random_entries(1499, 10));
    const auto run =
        run_program(dir.path(), "IN.TXT\nD:OUT.TXT\n", {"TALVEN_DRIVE_D=" + disk.dir().path().string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.error, "talven-sort: Disk full (D:OUT.TXT)\n");
    EXPECT_EQ(disk.dir().read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(disk.dir().names(), (std::vector<std::string>{"FILLER", "OUT.TXT"}));
}

TEST(FaultInjection, ReadOnlyOutputDirectoryEndsWithTheTrappedFailure) {
    SmallDisk disk("size=64k");
    TempDir plain;
    const TempDir* drive = &plain;
    if (geteuid() == 0) {
        // Root writes through permission bits: only a read-only mount refuses it.
        if (!disk.mounted()) GTEST_SKIP() << "running as root, and a read-only tmpfs cannot be mounted here";
        disk.dir().write("OUT.TXT", kOldOutput);
        ASSERT_TRUE(disk.remount_read_only());
        drive = &disk.dir();
    } else {
        plain.write("OUT.TXT", kOldOutput);
        std::filesystem::permissions(plain.path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    TempDir dir;
    dir.write("IN.TXT", random_entries(100, 5));
    const auto run =
        run_program(dir.path(), "IN.TXT\nD:OUT.TXT\n", {"TALVEN_DRIVE_D=" + drive->path().string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(drive->read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(drive->names(), (std::vector<std::string>{"OUT.TXT"}));
}

// A directory of the output's name cannot be replaced by the sorted file.
TEST(FaultInjection, OutputNameTakenByADirectory) {
    TempDir dir;
    dir.write("IN.TXT", random_entries(50, 3));
    std::filesystem::create_directory(dir / "OUT.TXT");
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "OUT.TXT"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "OUT.TXT"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

struct PrinterFault {
    const char* what;
    std::string setting;
};

class FaultInjectionPrinter : public ::testing::TestWithParam<PrinterFault> {};

// The printer's bytes cannot be written: the failure goes to the trap. 1,499 entries make 18 KB, sent
// one byte at a time, so a reader that stops early leaves most of them without a reader.
TEST_P(FaultInjectionPrinter, WriteErrorEndsWithTheTrappedFailure) {
    TempDir dir;
    dir.write("IN.TXT", random_entries(1499, 10));
    std::string setting = GetParam().setting;
    if (setting == "MISSING") setting = (dir / "no such directory" / "printer").string();
    const auto run = run_program(dir.path(), "IN.TXT\nLPT1:\n", {"TALVEN_LPT1=" + setting});
    EXPECT_EQ(run.signal, 0) << "the program must not die of the printer's fault";
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, FaultInjectionPrinter,
                         ::testing::Values(PrinterFault{"DeviceFull", "/dev/full"},
                                           PrinterFault{"ReaderStopsEarly", "|head -c 100"},
                                           PrinterFault{"ReaderClosesAtOnce", "|sh -c 'exec 0<&-; sleep 5'"},
                                           PrinterFault{"NoSuchFile", "MISSING"}),
                         [](const auto& fault) { return std::string(fault.param.what); });

// SIGTERM, SIGHUP and SIGQUIT at random moments of a long job: the job either ended normally with the
// model's output, or the program died by that signal and the old output is as it was.
class FaultInjectionSignal : public ::testing::TestWithParam<int> {};

TEST_P(FaultInjectionSignal, AtRandomMomentsOfALongJob) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core); // SIGQUIT's default would leave a core file in the directory
    const int signal_number = GetParam();
    const std::string input = long_job();
    const std::string expected = *output_model::expected_output(input, 6, 7);
    // How long the whole job takes here, so that the moments fall inside it.
    std::chrono::microseconds length{};
    ASSERT_NO_FATAL_FAILURE(time_job(input, length));
    std::mt19937 rng(static_cast<unsigned>(signal_number));
    int stopped = 0;
    for (int k = 0; k < 8; ++k) {
        TempDir dir;
        dir.write("IN.TXT", input);
        dir.write("OUT.TXT", kOldOutput);
        const auto moment =
            std::chrono::microseconds(rng() % static_cast<unsigned>(length.count() * 9 / 10 + 1));
        const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n", {}, [&](pid_t pid) {
            std::this_thread::sleep_for(moment);
            kill(pid, signal_number);
        });
        const std::string where = "signal at " + std::to_string(moment.count()) + " us";
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"})) << where;
        if (run.exit_status == 0) {
            EXPECT_EQ(dir.read("OUT.TXT"), expected) << where;
            continue;
        }
        ++stopped;
        EXPECT_EQ(run.signal, signal_number) << where << ", exit status " << run.exit_status;
        EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput) << where;
    }
    EXPECT_GT(stopped, 0) << "every job ended before its signal";
}

std::string signal_name(const ::testing::TestParamInfo<int>& signal) {
    return signal.param == SIGTERM ? "Term" : signal.param == SIGHUP ? "Hangup" : "Quit";
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, FaultInjectionSignal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         signal_name);

// SIGKILL, which no handler sees, once the output is open: at random moments of the job, and as soon
// as the output's file holds bytes, while it is written and synced. Its temporary has no name until
// the commit, so nothing is left beside the target, which keeps its old bytes unless the job got
// through.
TEST(FaultInjection, KillDuringTheJobLeavesNothingBehind) {
    const std::string input = long_job();
    const std::string expected = *output_model::expected_output(input, 6, 7);
    std::chrono::microseconds length{};
    ASSERT_NO_FATAL_FAILURE(time_job(input, length));
    std::mt19937 rng(9);
    int killed = 0;
    for (int k = 0; k < 16; ++k) {
        TempDir dir;
        dir.write("IN.TXT", input);
        dir.write("OUT.TXT", kOldOutput);
        const bool in_the_write = k % 2 == 1;
        const auto moment = std::chrono::microseconds(rng() % static_cast<unsigned>(length.count() + 1));
        const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n", {}, [&](pid_t pid) {
            const int fd = test_support::wait_for_output(pid, dir.path(), 10s);
            if (in_the_write) {
                const std::string file = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
                struct stat output;
                while (stat(file.c_str(), &output) == 0 && output.st_size == 0) {
                }
            } else {
                std::this_thread::sleep_for(moment);
            }
            kill(pid, SIGKILL);
        });
        const std::string where =
            in_the_write ? "killed in the write" : "killed at " + std::to_string(moment.count()) + " us";
        // The result is named only just before it replaces the target: a kill between the two leaves
        // the whole result under its temporary name, and nothing else may be left.
        for (const std::string& name : dir.names()) {
            if (name == "IN.TXT" || name == "OUT.TXT") continue;
            EXPECT_TRUE(name.starts_with(".OUT.TXT.talven-")) << where << ": " << name;
            EXPECT_EQ(dir.read(name), expected) << where << ": " << name << " is not the whole result";
        }
        if (dir.read("OUT.TXT") == kOldOutput) {
            EXPECT_EQ(run.signal, SIGKILL) << where << ", exit status " << run.exit_status;
            ++killed;
        } else {
            EXPECT_EQ(dir.read("OUT.TXT"), expected) << where;
        }
    }
    EXPECT_GT(killed, 0) << "every job ended before it was killed";
}

// The end of piped input at a prompt counts as the break key: status 3, nothing written.
TEST(FaultInjection, EndOfPipedInputAtEachPrompt) {
    const char* const inputs[] = {"", "IN.T", "IN.TXT\n", "IN.TXT\nOUT."};
    for (const char* input : inputs) {
        TempDir dir;
        dir.write("IN.TXT", random_entries(20, 4));
        dir.write("OUT.TXT", kOldOutput);
        const auto run = run_program(dir.path(), input);
        EXPECT_EQ(run.exit_status, 3) << "input '" << input << "'";
        EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput) << "input '" << input << "'";
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"})) << "input '" << input << "'";
    }
}

// The program the pane's shell started, once it runs.
pid_t program_in(test_support::TmuxSession& tmux) {
    const int shell = tmux.pane_pid();
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                               "/children");
        pid_t child = 0;
        if (children >> child) return child;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

bool process_gone(pid_t pid) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class FaultInjectionTerminalJob : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        dir.write("IN.TXT", long_job());
        dir.write("OUT.TXT", kOldOutput);
    }
    TempDir dir;
};

class FaultInjectionTerminal : public FaultInjectionTerminalJob, public ::testing::WithParamInterface<int> {};

// A signal during the sort in a real terminal: the terminal's settings are put back before the
// program dies by the signal, which the shell reports as 128 + its number.
TEST_P(FaultInjectionTerminal, SignalDuringTheSortRestoresTheTerminal) {
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
    const pid_t program = program_in(tmux);
    // On a busy machine the whole job can end before its process is found.
    if (program == 0 && tmux.exit_status(0ms) == 0) GTEST_SKIP() << "the job ended before it was found";
    ASSERT_NE(program, 0);
    // The output is opened as the sort begins, which then takes some milliseconds.
    test_support::wait_for_output(program, dir.path(), 10s);
    std::this_thread::sleep_for(2ms);
    kill(program, GetParam());
    const int status = tmux.exit_status();
    if (status == 0) GTEST_SKIP() << "the job ended before the signal arrived";
    EXPECT_EQ(status, 128 + GetParam());
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{".status", ".stty-after", ".stty-before", "IN.TXT", "OUT.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, FaultInjectionTerminal, ::testing::Values(SIGTERM, SIGHUP),
                         signal_name);

// The terminal closed under the program: the pane goes away during the sort, the program ends, and
// the old output stays with nothing left beside it. The sort is paced and exchanges all the time, so
// that it is surely still going when the pane goes: unpaced, it ends within a few milliseconds.
TEST_F(FaultInjectionTerminalJob, TerminalClosedDuringTheSort) {
    pid_t program = 0;
    {
        dir.write("IN.TXT", exchanging_job());
        test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY, "TALVEN_PACE=50");
        ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
        ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
        program = program_in(tmux);
        ASSERT_NE(program, 0);
        test_support::wait_for_output(program, dir.path(), 10s);
        ASSERT_TRUE(tmux.wait_for_text("-TALVEN WORKING-"));
    } // the session is killed here
    ASSERT_TRUE(process_gone(program)) << "the program went on after its terminal closed";
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    // The session was killed, so it may not have left all of its own files.
    std::vector<std::string> names = dir.names();
    const std::vector<std::string> session = test_support::with_tmux_files({});
    std::erase_if(names, [&](const std::string& n) { return std::ranges::count(session, n) > 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

} // namespace
