// The program's arguments as a user meets them: the built program started with them, its standard
// input holding two names of a job that must not run, its outputs and status read back; and in a
// real terminal, which the answer must leave as it was.
#include "tests/support/fresh_start.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using test_support::tmux_available;

using test_support::read_file;
using test_support::TempDir;
using test_support::TmuxSession;

struct Answer {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Starts the program in `dir` with these arguments, standard input from the file KEYS there and the
// two outputs into files; `out_path` replaces the standard output file when given.
Answer run_with(const TempDir& dir, const std::vector<std::string>& arguments,
                const std::string& out_path = "") {
    const std::string out_file = out_path.empty() ? (dir / ".out").string() : out_path;
    const pid_t child = fork();
    if (child == 0) {
        const int in = open((dir / "KEYS").c_str(), O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.path().c_str()) != 0)
            _exit(126);
        test_support::start_afresh();
        std::vector<char*> argv{const_cast<char*>(TALVEN_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(TALVEN_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Answer answer;
    if (WIFEXITED(status)) answer.exit_status = WEXITSTATUS(status);
    if (out_path.empty()) answer.out = read_file(dir / ".out");
    answer.err = read_file(dir / ".err");
    return answer;
}

// A directory where a job, if it ran, would sort IN.TXT into OUT.TXT.
void prepare_job(const TempDir& dir) {
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    dir.write("KEYS", "IN.TXT\nOUT.TXT\n");
}

std::string refusal(const std::string& argument) {
    return "talven-sort: unexpected argument '" + argument + "'\nTry 'talven-sort --help'.\n";
}

struct RefusedCase {
    std::vector<std::string> arguments;
    std::string named; // the argument the refusal names, as it is shown
};

// Near misses of the options, their other spellings, a file name, the empty and the lone-dash
// argument, and more than one argument where each alone would be taken. Control characters (an
// escape sequence that would clear the screen, a tab, DEL) and the backslash are shown as octal
// escapes; bytes beyond ASCII (UTF-8 letters) as they are.
const RefusedCase kRefused[] = {
    {{"--helpx"}, "--helpx"},
    {{"--hel"}, "--hel"},
    {{"--HELP"}, "--HELP"},
    {{"-help"}, "-help"},
    {{"-v"}, "-v"},
    {{"-H"}, "-H"},
    {{"--version=2"}, "--version=2"},
    {{"help"}, "help"},
    {{"IN.TXT"}, "IN.TXT"},
    {{""}, ""},
    {{"-"}, "-"},
    {{"--"}, "--"},
    {{"-hV"}, "-hV"},
    {{"--help", "--version"}, "--version"},
    {{"-V", "-V"}, "-V"},
    {{"--help", "IN.TXT"}, "IN.TXT"},
    {{"x", "--help"}, "x"},
    {{"--bad", "--worse"}, "--bad"},
    {{"\x1b[2J\x1b[H"}, "\\033[2J\\033[H"},
    {{"a\tb\x7f"}, "a\\011b\\177"},
    {{"back\\slash"}, "back\\134slash"},
    {{"--h\xc3\xa9lp"}, "--h\xc3\xa9lp"},
    {{"\x1f\x01"}, "\\037\\001"},
};

TEST(CommandLine, ArgumentsNotUnderstoodAreRefusedWithoutRunningTheJob) {
    for (const RefusedCase& c : kRefused) {
        TempDir dir;
        prepare_job(dir);
        const Answer answer = run_with(dir, c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(answer.exit_status, 2);
        EXPECT_EQ(answer.out, "");
        EXPECT_EQ(answer.err, refusal(c.named));
        EXPECT_FALSE(dir.exists("OUT.TXT"));
    }
}

struct TextCase {
    std::vector<std::string> arguments;
    bool usage; // the usage text, else the version line
};

const TextCase kTexts[] = {{{"--help"}, true}, {{"-h"}, true}, {{"--version"}, false}, {{"-V"}, false}};

TEST(CommandLine, HelpAndVersionAnswerOnTheOutputWithoutRunningTheJob) {
    for (const TextCase& c : kTexts) {
        TempDir dir;
        prepare_job(dir);
        const Answer answer = run_with(dir, c.arguments);
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(answer.exit_status, 0);
        EXPECT_EQ(answer.err, "");
        EXPECT_FALSE(dir.exists("OUT.TXT"));
        if (c.usage) {
            EXPECT_EQ(answer.out.rfind("Usage: talven-sort\n", 0), 0u) << answer.out;
            EXPECT_NE(answer.out.find("See talven-sort(1)"), std::string::npos);
        } else {
            EXPECT_EQ(answer.out, std::string("talven-sort ") + TALVEN_VERSION + "\n");
            EXPECT_TRUE(std::regex_match(answer.out, std::regex("talven-sort [0-9]+\\.[0-9]+\\.[0-9]+\n")));
        }
    }
}

TEST(CommandLine, UsageTextIsPlainLinesThatFitTheScreen) {
    TempDir dir;
    prepare_job(dir);
    const std::string text = run_with(dir, {"--help"}).out;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::size_t column = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f)) << "byte " << int(byte);
        column = c == '\n' ? 0 : column + 1;
        ASSERT_LE(column, 79u);
    }
}

// Whatever the answer, the standard input is left for whoever reads it next.
TEST(CommandLine, AnAnswerReadsNothingOfTheStandardInput) {
    for (const char* argument : {"--help", "--version", "--bad"}) {
        TempDir dir;
        prepare_job(dir);
        const std::string script =
            test_support::shell_quote(TALVEN_BINARY) + " " + argument + " >/dev/null 2>&1; cat";
        const std::string rest =
            test_support::run_command("cd " + test_support::shell_quote(dir.path()) + " && sh -c " +
                                      test_support::shell_quote(script) + " < KEYS");
        EXPECT_EQ(rest, "IN.TXT\nOUT.TXT\n") << argument;
    }
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
    for (const char* argument : {"--help", "--version"}) {
        TempDir dir;
        prepare_job(dir);
        const Answer answer = run_with(dir, {argument}, "/dev/full");
        EXPECT_EQ(answer.exit_status, 1) << argument;
        EXPECT_EQ(answer.err, "talven-sort: write error: No space left on device\n") << argument;
    }
}

// In a terminal the answer is printed below what was there, with no screen of the program and no
// change to the terminal's settings, and the program ends without waiting for a key.
TEST(CommandLine, AnswersInATerminalLeaveItAsItWas) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        const char* argument;
        const char* shown; // the last line of the answer
        int status;
    } cases[] = {{"--help", "See talven-sort(1) for the whole of it.", 0},
                 {"--version", "talven-sort ", 0},
                 {"--bad", "Try 'talven-sort --help'.", 2}};
    for (const auto& c : cases) {
        TempDir dir;
        prepare_job(dir);
        dir.write("start", "#!/bin/sh\nprintf 'before the program\\n'\nexec " +
                               test_support::shell_quote(TALVEN_BINARY) + " " + c.argument + "\n");
        std::filesystem::permissions(dir / "start", std::filesystem::perms::owner_all);
        TmuxSession session(dir.path(), (dir / "start").string());
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(session.exit_status(), c.status);
        EXPECT_TRUE(session.terminal_restored());
        const std::string screen = session.screen();
        EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
        EXPECT_EQ(screen.find("TALVEN SORT"), std::string::npos) << screen;
        // The short answers leave the line before them on the screen: nothing was cleared.
        if (c.status != 0 || std::string(c.argument) == "--version") {
            EXPECT_EQ(screen.rfind("before the program\n", 0), 0u) << screen;
        }
        EXPECT_FALSE(dir.exists("OUT.TXT"));
    }
}

} // namespace
