// The host's signals on the whole program: every signal whose default would end it ends it as SIGTERM
// does (the terminal handed back, the unfinished output removed, a printer program's whole group
// stopped, then the end by that same signal), at a prompt and while a write is held; an alarm and a
// processor-time limit left by whoever started it; and a stop that is SIGTSTP's own, which a shell
// reports as such and which a process group no shell could continue does not take.
#include "tests/support/fresh_start.h"
#include "tests/support/run_program.h"
#include "tests/support/text_forms.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test_support::tmux_available;
using test_support::with_tmux_files;

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::shell_quote;
using test_support::TempDir;
using test_support::TmuxSession;
using namespace std::chrono_literals;

const std::string kOldOutput = "the output of an earlier run\r\n\x1a";

// A line of /proc/<pid>/status, such as "SigPnd", without its name; empty once the process is gone.
std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0) return line.substr(name.size() + 1);
    return "";
}

// The process's state letter (R, S, T, Z, ...); 0 once it is gone.
char process_state(pid_t pid) {
    const std::string state = status_field(pid, "State");
    const std::size_t letter = state.find_first_not_of(" \t");
    return letter == std::string::npos ? 0 : state[letter];
}

// Asleep with no signal waiting for it: a signal sent before has been taken, handler and all.
bool asleep_with_no_signal_pending(pid_t pid) {
    const auto none = [](const std::string& mask) {
        return mask.find_first_not_of(" \t0") == std::string::npos;
    };
    return process_state(pid) == 'S' && none(status_field(pid, "SigPnd")) &&
           none(status_field(pid, "ShdPnd"));
}

bool process_gone(pid_t pid) {
    for (int tries = 0; tries < 500; ++tries) {
        const char state = process_state(pid);
        if (state == 0 || state == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

pid_t first_child(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

std::string signal_name(int signal_number) {
    if (signal_number == SIGRTMIN) return "RTMIN";
    if (signal_number == SIGRTMAX) return "RTMAX";
    return sigabbrev_np(signal_number);
}

void no_core_files() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// ---- Every signal whose default ends the program ----

// The signals that ask the program to end, those sent to it as if it had failed, and two of the
// real-time ones, whose numbers are known only at run time. SIGINT is the break key instead.
std::vector<int> ending_signals() {
    return {SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE,  SIGALRM, SIGSTKFLT,
            SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,   SIGSYS,  SIGTRAP,
            SIGSEGV, SIGBUS,  SIGILL,    SIGFPE,  SIGABRT, SIGRTMIN, SIGRTMAX};
}

class HostSignalsEnding : public ::testing::TestWithParam<int> {
  protected:
    // The default of many of them leaves a core file in the program's directory.
    void SetUp() override { no_core_files(); }
    TempDir dir;
};

class HostSignalsEndingInATerminal : public HostSignalsEnding {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        HostSignalsEnding::SetUp();
    }
    // The terminal's modes as found, its cursor shown and its keypad in its normal mode again.
    static void expect_terminal_handed_back(TmuxSession& tmux) {
        EXPECT_TRUE(tmux.terminal_restored());
        EXPECT_TRUE(tmux.cursor_visible());
        EXPECT_EQ(tmux.pane_format("keypad_flag"), "0") << "the keypad is left in its application mode";
    }
};

TEST_P(HostSignalsEndingInATerminal, AtAPrompt) {
    dir.write("OUT.TXT", kOldOutput);
    TmuxSession tmux(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(tmux.wait_for_text("-->"));
    const pid_t program = tmux.program_pid();
    ASSERT_NE(program, 0);
    kill(program, GetParam());
    EXPECT_EQ(tmux.exit_status(), 128 + GetParam());
    expect_terminal_handed_back(tmux);
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(dir.names(), with_tmux_files({"OUT.TXT"}));
}

// The printer program is a script whose own child does the waiting: the signal must reach that one
// too, not only the script.
TEST_P(HostSignalsEndingInATerminal, WhileAPrinterProgramTakesNothing) {
    dir.write("IN.TXT", test_support::random_entries(20, 4));
    dir.write("printer", "#!/bin/sh\necho $$ > printer.pid\nsleep 100\n");
    chmod((dir / "printer").c_str(), 0755);
    TmuxSession tmux(dir.path(), TALVEN_BINARY,
                     "TALVEN_LPT1=" + shell_quote("|" + (dir / "printer").string()));
    ASSERT_TRUE(tmux.wait_for_text("-->"));
    const pid_t program = tmux.program_pid();
    ASSERT_NE(program, 0);
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "LPT1:"));
    pid_t script = 0;
    pid_t sleeper = 0;
    ASSERT_TRUE(tmux.wait_for([&] {
        const std::string pid = dir.read("printer.pid");
        if (!pid.empty()) script = std::stoi(pid);
        if (script != 0) sleeper = first_child(script);
        return sleeper != 0;
    })) << "the printer program did not start its child";
    kill(program, GetParam());
    EXPECT_EQ(tmux.exit_status(), 128 + GetParam());
    expect_terminal_handed_back(tmux);
    EXPECT_TRUE(process_gone(script)) << "the printer program goes on";
    EXPECT_TRUE(process_gone(sleeper)) << "the printer program's child goes on";
}

// The built program, a child of the test, with the names on its standard input and its screen's text
// discarded; in_child runs just before it starts. Killed at the end unless it was waited for.
class StartedProgram {
  public:
    StartedProgram(const fs::path& directory, const std::string& names,
                   const std::function<void()>& in_child = nullptr) {
        int in[2];
        if (pipe(in) != 0) return;
        if (write(in[1], names.data(), names.size()) != static_cast<ssize_t>(names.size())) return;
        close(in[1]);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(directory.c_str()) != 0) _exit(126);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            test_support::start_afresh();
            if (in_child) in_child();
            execl(TALVEN_BINARY, TALVEN_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
    }
    ~StartedProgram() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the program holds a file open in the directory other than its input: its result, under
    // whatever name it has so far.
    bool writes_into(const fs::path& directory) const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ignored)) {
            const std::string target = fs::read_symlink(entry.path(), ignored).string();
            if (target.compare(0, directory.string().size() + 1, directory.string() + "/") == 0 &&
                target != (directory / "IN.TXT").string())
                return true;
        }
        return false;
    }
    bool ended() const { return process_state(pid_) == 'Z' || process_state(pid_) == 0; }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The slowest job the area holds: 4,498 equal entries, about ten million comparisons.
std::string long_job() {
    std::string file;
    for (int k = 0; k < 4498; ++k)
        file += "q\r\n";
    return file + "\x1a";
}

// The program is frozen (SIGSTOP) as soon as its result is open, sent the signal and let go on: the
// signal arrives in the middle of the sort or of the writing of the result.
TEST_P(HostSignalsEnding, WhileTheResultIsUnfinished) {
    dir.write("IN.TXT", long_job());
    dir.write("OUT.TXT", kOldOutput);
    StartedProgram program(dir.path(), "IN.TXT\nOUT.TXT\n");
    ASSERT_GT(program.pid(), 0);
    while (!program.writes_into(dir.path()) && !program.ended()) {
    }
    kill(program.pid(), SIGSTOP);
    kill(program.pid(), GetParam());
    kill(program.pid(), SIGCONT);
    const int status = program.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the job ended before it was frozen";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

std::string ending_name(const ::testing::TestParamInfo<int>& info) {
    return signal_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSignalsEndingInATerminal, ::testing::ValuesIn(ending_signals()),
                         ending_name);
INSTANTIATE_TEST_SUITE_P(Signals, HostSignalsEnding, ::testing::ValuesIn(ending_signals()), ending_name);

// ---- Limits and alarms from whoever started the program ----

// An alarm set before the program was started ends it by SIGALRM, also while its own tick runs
// around a wait (here the open of a FIFO that no writer ever opens).
TEST(HostSignalsAlarm, AnAlarmLeftRunningEndsTheProgram) {
    TempDir dir;
    mkfifo((dir / "IN.TXT").c_str(), 0644);
    dir.write("OUT.TXT", kOldOutput);
    StartedProgram program(dir.path(), "IN.TXT\nOUT.TXT\n", [] { alarm(1); });
    ASSERT_GT(program.pid(), 0);
    // A program that swallowed the alarm would wait for ever.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        for (int tries = 0; tries < 1000 && !ended; ++tries)
            std::this_thread::sleep_for(10ms);
        if (!ended) kill(program.pid(), SIGKILL);
    });
    const int status = program.wait();
    ended = true;
    watchdog.join();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGALRM);
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

// A limit on processor time (`ulimit -t`) sends SIGXCPU when it runs out, here while an endless input
// is read: the terminal is handed back before the end by it.
TEST(HostSignalsAlarm, TheProcessorTimeLimitEndsTheProgramCleanly) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    no_core_files();
    TempDir dir;
    fs::create_symlink("/dev/zero", dir / "IN.TXT");
    dir.write("OUT.TXT", kOldOutput);
    // The soft limit alone: at the hard one the host sends SIGKILL.
    TmuxSession tmux(dir.path(), TmuxSession::Command{"ulimit -S -t 1; " + shell_quote(TALVEN_BINARY)});
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
    EXPECT_EQ(tmux.exit_status(30s), 128 + SIGXCPU);
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(tmux.pane_format("keypad_flag"), "0");
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(dir.names(), with_tmux_files({"IN.TXT", "OUT.TXT"}));
}

// ---- A stop ----

class HostSignalsStop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        dir.write("IN.TXT", "b\r\na\r\n\x1a");
    }
    TempDir dir;
};

// Under a shell with job control the program stops by SIGTSTP (status 148, not 147 for SIGSTOP),
// with the terminal as the shell had it; `fg` continues it, it takes the terminal again, redraws
// and finishes its job.
TEST_F(HostSignalsStop, AShellSeesTheStopAndContinuesIt) {
    ASSERT_EQ(mkfifo((dir / "go").c_str(), 0600), 0);
    TmuxSession tmux(dir.path(),
                     TmuxSession::Command{"set -m; " + shell_quote(TALVEN_BINARY) +
                                          "; echo $? > stopped; stty -g > stty-stopped; : < go; fg"});
    ASSERT_TRUE(tmux.wait_for_text("-->"));
    const pid_t program = tmux.program_pid();
    ASSERT_NE(program, 0);
    kill(program, SIGTSTP);
    ASSERT_TRUE(tmux.wait_for([&] { return !dir.read("stty-stopped").empty(); }))
        << "the shell did not go on";
    EXPECT_EQ(dir.read("stopped"), std::to_string(128 + SIGTSTP) + "\n");
    EXPECT_EQ(dir.read("stty-stopped"), dir.read(".stty-before")) << "the terminal's modes while stopped";
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(tmux.pane_format("keypad_flag"), "0");
    int go = -1;
    ASSERT_TRUE(tmux.wait_for([&] { return (go = open((dir / "go").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    close(go);
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.pane_format("keypad_flag") == "1"; }))
        << "the terminal was not taken again";
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
    EXPECT_EQ(tmux.exit_status(), 0);
    EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes({"a", "b"}));
    EXPECT_TRUE(tmux.terminal_restored());
}

// A session leader's process group is orphaned: no shell could continue it, and the host discards
// SIGTSTP. The program goes on and still takes its keys.
TEST_F(HostSignalsStop, AProgramThatLeadsItsSessionGoesOn) {
    TmuxSession tmux(dir.path(), TmuxSession::Command{"setsid -w " + shell_quote(TALVEN_BINARY)});
    ASSERT_TRUE(tmux.wait_for_text("-->"));
    pid_t program = tmux.program_pid();
    // setsid forks only when it leads a process group already; then the program is its child.
    if (program != 0 && read_file("/proc/" + std::to_string(program) + "/comm") == "setsid\n")
        program = first_child(program);
    ASSERT_NE(program, 0);
    kill(program, SIGTSTP);
    EXPECT_TRUE(tmux.wait_for([&] { return asleep_with_no_signal_pending(program); }))
        << "state " << process_state(program);
    tmux.key("C-c");
    EXPECT_EQ(tmux.exit_status(), 3);
    EXPECT_TRUE(tmux.terminal_restored());
}

} // namespace
