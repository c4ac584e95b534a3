// The built program under address-space limits (ulimit -v), from the smallest that lets it start at
// all up to one where the job succeeds: every run either sorts or ends with status 4 and one line on
// standard error, never by a signal, with the old output untouched, nothing left beside it, and in a
// terminal the terminal handed back.
#include "platform/entry/host_console.h"
#include "platform/host/emergency.h"
#include "platform/host/memory_shortage.h"
#include "tests/support/fresh_start.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/text_forms.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TALVEN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEN_TEST_SANITIZED 1
#endif
#endif

namespace {

using test_support::TempDir;

const std::string kOldOutput = "the output of an earlier run\r\n\x1a";
constexpr long kFirstTried = 1024;  // KB: below this no program of this kind starts
constexpr long kLastTried = 65536;  // KB: a job that needs more than this has another fault
constexpr long kPipeStep = 16;      // KB between two limits in pipe mode
constexpr long kTerminalStep = 128; // KB between two limits in a terminal

bool sanitized() {
#ifdef TALVEN_TEST_SANITIZED
    return true;
#else
    return false;
#endif
}

struct LimitedRun {
    int exit_status = -1; // -1 when ended by a signal
    int signal = 0;
    std::string error;
};

// The program with the address-space limit of `kb` kilobytes, standard input from KEYS in `dir`.
LimitedRun run_limited(const TempDir& dir, long kb) {
    const pid_t child = fork();
    if (child == 0) {
        const int in = open((dir / "KEYS").c_str(), O_RDONLY);
        const int out = open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.path().c_str()) != 0)
            _exit(126);
        const rlimit limit{static_cast<rlim_t>(kb) * 1024, static_cast<rlim_t>(kb) * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        test_support::start_afresh();
        execl(TALVEN_BINARY, TALVEN_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    LimitedRun run;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.error = dir.read(".err");
    return run;
}

// Whether the host refused to start the program at all, before any of its own code ran: the loader's
// own failure (status 127 and its message), or the kernel's end of an exec that found no room.
bool never_started(const LimitedRun& run) {
    if (run.signal != 0) return run.error.empty();
    return run.exit_status == 127 && run.error.rfind("talven-sort:", 0) != 0;
}
using test_support::sorted_output;

void prepare_job(const TempDir& dir) {
    dir.write("IN.TXT", test_support::random_entries(300, 8));
    dir.write("OUT.TXT", kOldOutput);
    dir.write("KEYS", "IN.TXT\nOUT.TXT\n");
}

// What a refusal must look like: one line that says the memory ran out, the old output as it was and
// no temporary beside it.
void expect_out_of_memory(const TempDir& dir, const std::string& error) {
    EXPECT_EQ(error.rfind("talven-sort: out of memory", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    for (const std::string& name : dir.names())
        EXPECT_EQ(name.find(".talven-"), std::string::npos) << name;
}

// From the smallest limit, in steps of kPipeStep: first the host cannot start the program, then it
// ends with status 4, from some limit on it sorts.
TEST(MemoryShortage, EveryLimitInAPipeEndsInSuccessOrStatusFour) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    TempDir dir;
    long started = 0;
    int refused = 0;
    long kb = kFirstTried;
    for (; kb <= kLastTried; kb += kPipeStep) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        prepare_job(dir);
        const LimitedRun run = run_limited(dir, kb);
        if (started == 0 && never_started(run)) continue;
        if (started == 0) started = kb;
        ASSERT_EQ(run.signal, 0) << run.error;
        if (run.exit_status == 0) break;
        ASSERT_EQ(run.exit_status, 4) << run.error;
        expect_out_of_memory(dir, run.error);
        ++refused;
    }
    ASSERT_LE(kb, kLastTried) << "the job never succeeded";
    EXPECT_GT(refused, 0) << "no limit between the start and the success was tried";
    EXPECT_EQ(dir.read("OUT.TXT"), sorted_output(300, 8));
    // A few limits more, for an end that is no accident of one limit.
    for (long more = kb + kPipeStep; more <= kb + 4 * kPipeStep; more += kPipeStep) {
        prepare_job(dir);
        EXPECT_EQ(run_limited(dir, more).exit_status, 0) << more << " KB";
    }
    RecordProperty("started_kb", std::to_string(started));
    RecordProperty("refused_limits", std::to_string(refused));
    RecordProperty("sorted_kb", std::to_string(kb));
}

TEST(MemoryShortage, EveryLimitInATerminalEndsInSuccessOrStatusFour) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir probe;
    long start = kFirstTried;
    for (prepare_job(probe); start <= kLastTried && never_started(run_limited(probe, start));
         start += kPipeStep)
        prepare_job(probe);
    int refused = 0;
    bool sorted = false;
    for (long kb = start; kb <= kLastTried && !sorted; kb += kTerminalStep) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        TempDir dir;
        prepare_job(dir);
        dir.write("run.sh", "#!/bin/sh\nulimit -v " + std::to_string(kb) + "\nexec " +
                                test_support::shell_quote(TALVEN_BINARY) + " 2>ERR\n");
        std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
        test_support::TmuxSession session(dir.path(), (dir / "run.sh").string());
        session.wait_for(
            [&] { return dir.exists(".status") || session.screen().find("-->") != std::string::npos; });
        if (!dir.exists(".status")) {
            ASSERT_TRUE(session.answer("-->", "IN.TXT"));
            ASSERT_TRUE(session.answer("---->", "OUT.TXT"));
        }
        const int status = session.exit_status();
        EXPECT_TRUE(session.terminal_restored());
        EXPECT_TRUE(session.cursor_visible());
        if (status == 0) {
            sorted = true;
            EXPECT_EQ(dir.read("OUT.TXT"), sorted_output(300, 8));
            continue;
        }
        ASSERT_EQ(status, 4) << dir.read("ERR");
        expect_out_of_memory(dir, dir.read("ERR"));
        ++refused;
    }
    EXPECT_TRUE(sorted) << "the job never succeeded";
    EXPECT_GT(refused, 0) << "no limit between the start and the success was tried";
}

// With the terminal taken (raw mode, the screen drawn, the cursor hidden while drawing) and an output
// pending, a refused allocation hands the terminal back as found, removes the output's temporary and
// ends with status 4 and the line.
TEST(MemoryShortage, ARefusalWithTheTerminalTakenHandsItBack) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers end a refused allocation their own way";
    TempDir dir;
    const std::string temporary = (dir / ".OUT.TXT.talven-test").string();
    dir.write(".OUT.TXT.talven-test", "half a result");
    test_support::PtyChild child({25, 80, "xterm-256color"}, [&temporary](int report) {
        test_support::report_bytes(report, test_support::describe_modes(STDIN_FILENO) + "\n");
        platform::end_without_memory_when_refused();
        auto console = platform::HostConsole::open();
        console->video().set_cursor_position(0, 4, 9);
        console->present(true);
        platform::add_emergency_file(temporary.c_str());
        test_support::report_bytes(report, test_support::describe_modes(STDIN_FILENO) + "\n");
        // More than any host gives.
        const volatile std::size_t too_much = std::size_t{1} << 62;
        [[maybe_unused]] void* never = ::operator new(too_much);
        return 0;
    });
    const std::string found = child.read_report_line();
    const std::string raw = child.read_report_line();
    ASSERT_FALSE(found.empty());
    EXPECT_NE(raw, found) << "the terminal was taken";
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(test_support::describe_modes(child.master()), found);
    const std::string& output = child.output();
    // The display's reset (attributes off, the cursor shown), then the line, the last of all.
    const std::string line = "talven-sort: out of memory\r\n";
    ASSERT_TRUE(output.ends_with(line)) << output;
    EXPECT_NE(output.rfind("\033[?25h"), std::string::npos) << output;
    EXPECT_FALSE(dir.exists(".OUT.TXT.talven-test"));
}

} // namespace
