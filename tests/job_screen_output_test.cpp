// The whole program with a standard output that fails (a full device, a closed descriptor, a reader
// that has gone) and with a small stack: what it reports, how it ends, and that an old output file is
// only replaced by a result whose screen text went out.
#include "tests/support/fresh_start.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using test_support::TempDir;

enum class Output { Full, Closed, ReaderGone, File };

struct Ended {
    int exit_status = -1; // -1 when ended by a signal
    int signal = 0;
    std::string errors; // what it wrote on stderr
};

// Runs the program with the keys (in the file KEYS) on stdin, stdout as given, stderr in ERRORS, the
// stack limited to stack_limit bytes when that is not 0, and a setting ("NAME=value") when given.
Ended run_with(const TempDir& dir, const std::string& keys, Output output, rlim_t stack_limit = 0,
               const std::string& setting = "") {
    dir.write("KEYS", keys);
    int gone[2] = {-1, -1};
    if (output == Output::ReaderGone) {
        if (pipe(gone) != 0) return {};
        close(gone[0]);
    }
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const int in = open("KEYS", O_RDONLY);
        const int err = open("ERRORS", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(err, 2);
        switch (output) {
        case Output::Full:
            dup2(open("/dev/full", O_WRONLY), 1);
            break;
        case Output::Closed:
            close(1);
            break;
        case Output::ReaderGone:
            dup2(gone[1], 1);
            break;
        case Output::File:
            dup2(open("SCREEN", O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            break;
        }
        test_support::start_afresh();
        if (!setting.empty()) putenv(const_cast<char*>(setting.c_str()));
        if (stack_limit != 0) {
            const rlimit limit{stack_limit, stack_limit};
            if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
        }
        execl(TALVEN_BINARY, TALVEN_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (gone[1] >= 0) close(gone[1]);
    int status = 0;
    waitpid(child, &status, 0);
    Ended ended;
    if (WIFEXITED(status)) ended.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.errors = dir.read("ERRORS");
    return ended;
}

// Names refused twenty times fill the screen, so that rows scroll off (and are written) while the
// program still waits for names.
std::string names_after_refusals(const std::string& output_name) {
    std::string keys;
    for (int i = 0; i < 20; ++i)
        keys += "A,B\n";
    return keys + "IN.TXT\n" + output_name + "\n";
}

struct FailingOutput {
    const char* what;
    Output output;
    std::string keys;
    int exit_status;     // -1: ended by SIGPIPE
    const char* message; // on stderr, or nullptr for none
};

void PrintTo(const FailingOutput& c, std::ostream* out) {
    *out << c.what;
}

// Boundaries: the failure found while the names are still asked (rows scrolled off) or only at the
// end (the final screen); a disk output (the old file must stay) or the screen as the output; a
// reader that has gone (the end of a filter: SIGPIPE, nothing said) against every other failure.
const FailingOutput kFailingOutputs[] = {
    {"full_screen_job", Output::Full, "IN.TXT\nSCRN:\n", 1, "No space left on device"},
    {"full_rows_scrolled_off", Output::Full, names_after_refusals("OUT.TXT"), 1, "No space left on device"},
    {"closed_disk_job", Output::Closed, "IN.TXT\nOUT.TXT\n", 1, "Bad file descriptor"},
    {"closed_screen_job", Output::Closed, "IN.TXT\nSCRN:\n", 1, "Bad file descriptor"},
    {"reader_gone_screen_job", Output::ReaderGone, "IN.TXT\nSCRN:\n", -1, nullptr},
    {"reader_gone_rows_scrolled_off", Output::ReaderGone, names_after_refusals("OUT.TXT"), -1, nullptr},
};

class JobScreenOutput : public testing::TestWithParam<FailingOutput> {
  protected:
    TempDir dir;
};

TEST_P(JobScreenOutput, FailedScreenTextIsNoSuccessAndKeepsTheOldFile) {
    const FailingOutput& c = GetParam();
    dir.write("IN.TXT", "pear\r\napple\r\n\x1a");
    dir.write("OUT.TXT", "old contents");
    const Ended ended = run_with(dir, c.keys, c.output);
    if (c.exit_status < 0) {
        EXPECT_EQ(ended.signal, SIGPIPE);
    } else {
        EXPECT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.exit_status, c.exit_status);
    }
    if (c.message) {
        EXPECT_NE(ended.errors.find(c.message), std::string::npos) << ended.errors;
        EXPECT_EQ(std::count(ended.errors.begin(), ended.errors.end(), '\n'), 1) << ended.errors;
    } else {
        EXPECT_EQ(ended.errors, "");
    }
    EXPECT_EQ(dir.read("OUT.TXT"), "old contents");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ERRORS", "IN.TXT", "KEYS", "OUT.TXT"}))
        << "no temporary left";
}

INSTANTIATE_TEST_SUITE_P(Outputs, JobScreenOutput, testing::ValuesIn(kFailingOutputs),
                         [](const testing::TestParamInfo<FailingOutput>& param) { return param.param.what; });

// A standard output that works is no failure, also when the screen's text is long.
TEST(JobScreenOutputWorking, ScreenJobToAFileSucceeds) {
    TempDir dir;
    std::string input;
    for (int i = 999; i >= 0; --i)
        input += "entry" + std::to_string(1000 + i) + "\r\n";
    dir.write("IN.TXT", input + "\x1a");
    const Ended ended = run_with(dir, "IN.TXT\nSCRN:\n", Output::File);
    EXPECT_EQ(ended.exit_status, 0);
    EXPECT_EQ(ended.errors, "");
    const std::string screen = dir.read("SCREEN");
    EXPECT_NE(screen.find("entry1000\nentry1001\n"), std::string::npos);
    EXPECT_NE(screen.find("entry1998\nentry1999\n"), std::string::npos);
}

// The program's state is kept off the stack: it runs whole jobs with a stack of 64 KB.
struct SmallStackJob {
    const char* what;
    std::string keys;
    int exit_status;
    const char* file; // where the result shows
    std::string text; // what it holds
    std::string setting = "";
};

void PrintTo(const SmallStackJob& c, std::ostream* out) {
    *out << c.what;
}

class JobSmallStack : public testing::TestWithParam<SmallStackJob> {
  protected:
    TempDir dir;
};

TEST_P(JobSmallStack, RunsWithA64KilobyteStack) {
    // Many equal entries make the sort's ranges many.
    std::string input;
    for (int i = 0; i < 1500; ++i)
        input += i % 3 == 0 ? "same\r\n" : "item" + std::to_string(i % 7) + "\r\n";
    dir.write("IN.TXT", input + "\x1a");
    const SmallStackJob& c = GetParam();
    const std::string setting = c.setting.empty() ? "" : c.setting + (dir / "").string() + "PRINTED";
    const Ended ended = run_with(dir, c.keys, Output::File, 64 * 1024, setting);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exit_status, c.exit_status);
    EXPECT_NE(dir.read(c.file).find(c.text), std::string::npos) << dir.read(c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobSmallStack,
    testing::Values(SmallStackJob{"disk", "IN.TXT\nOUT.TXT\n", 0, "OUT.TXT", "item6\r\nsame\r\n"},
                    SmallStackJob{"screen", "IN.TXT\nSCRN:\n", 0, "SCREEN", "item6\nsame\n"},
                    SmallStackJob{"trapped_failure", "NOSUCH.TXT\nOUT.TXT\n", 1, "SCREEN", "---->OUT.TXT\n"},
                    SmallStackJob{"redo_and_break", "A,B\n\x03", 3, "SCREEN", "?Redo from start\n"},
                    // A printer file, and a printer program started with the same small stack.
                    SmallStackJob{"printer_file", "IN.TXT\nLPT1:\n", 0, "PRINTED", "item6\r\nsame\r\n",
                                  "TALVEN_LPT1="},
                    SmallStackJob{"printer_program", "IN.TXT\nLPT1:\n", 0, "PRINTED", "item6\r\nsame\r\n",
                                  "TALVEN_LPT1=|tee "}),
    [](const testing::TestParamInfo<SmallStackJob>& param) { return param.param.what; });

// The same in a terminal, where the terminal library and the key decoder run too.
TEST(JobSmallStackTerminal, RunsWithA64KilobyteStack) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("IN.TXT", "pear\r\napple\r\n\x1a");
    dir.write("run.sh",
              "#!/bin/sh\nulimit -s 64 || exit 125\nexec " + test_support::shell_quote(TALVEN_BINARY) + "\n");
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    test_support::TmuxSession session(dir.path(), (dir / "run.sh").string());
    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    ASSERT_TRUE(session.answer("---->", "OUT.TXT"));
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(dir.read("OUT.TXT").substr(0, 13), "apple\r\npear\r\n");
    EXPECT_TRUE(session.terminal_restored());
}

} // namespace
