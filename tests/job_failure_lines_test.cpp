// The line that tells a script why a job failed: after the two names, a failure ends the job quietly on
// the screen, and standard error gets "talven-sort: <message> (<name>)", with what the host knows of
// the cause after a colon. Where standard error is the terminal that shows the screen, only a line
// with a cause is written. The screen, the files and the status stay as without the line.
#include "tests/support/run_program.h"
#include "tests/support/text_forms.h"
#include "tests/support/tmux_session.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using test_support::tmux_available;

using test_support::run_program;
using test_support::TempDir;

const std::string kOldOutput = "the output of an earlier run\r\n\x1a";

std::string empty_entries(int count) {
    std::string file;
    for (int k = 0; k < count; ++k)
        file += "\r\n";
    return file + "\x1a";
}

struct FailureCase {
    const char* what;
    std::string names;                    // the keys: both names
    std::vector<std::string> environment; // settings, "@" standing for the test's directory
    std::string line;                     // standard error, "@" standing for the test's directory
};

std::string in_directory(std::string text, const std::string& directory) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, directory);
    return text;
}

// A socket's name in the directory; open() refuses it as it refuses a FIFO without a reader.
void bind_socket(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// The common failures, each ending with status 1 through the trap: the input missing, a name no file
// may have, a device absent, more entries than the table holds, a printer program that cannot be
// started, a printer setting with no program, a printer FIFO without a reader, a printer file that
// refuses in the same way without being a FIFO, a printer program that fails and says why. A typed name
// or a setting is shown as it is, its control characters escaped.
TEST(JobFailureLines, EachCommonFailureIsToldInOneLineWithItsName) {
    const FailureCase cases[] = {
        {"missing input", "NOPE.TXT\nOUT.TXT\n", {}, "talven-sort: File not found (NOPE.TXT)\n"},
        {"input named in lower case",
         "b:nope.txt\nOUT.TXT\n",
         {"TALVEN_DRIVE_B=@"},
         "talven-sort: File not found (b:nope.txt)\n"},
        {"a name no file may have", "IN.TXT\nOUT*.TXT\n", {}, "talven-sort: Too many files (OUT*.TXT)\n"},
        {"a drive without files", "IN.TXT\nE:OUT.TXT\n", {}, "talven-sort: Too many files (E:OUT.TXT)\n"},
        {"a printer that is absent", "IN.TXT\nLPT2:\n", {}, "talven-sort: Device Unavailable (LPT2:)\n"},
        {"5,001 entries", "MANY.TXT\nOUT.TXT\n", {}, "talven-sort: Subscript out of range (MANY.TXT)\n"},
        {"a printer program that is not there",
         "IN.TXT\nLPT1:\n",
         {"TALVEN_LPT1=|/nonexistent/lp -d x"},
         "talven-sort: Device Fault (LPT1:): the printer program /nonexistent/lp cannot be started: No such "
         "file or directory\n"},
        {"a printer setting with no program",
         "IN.TXT\nLPT1:\n",
         {"TALVEN_LPT1=| "},
         "talven-sort: Device Unavailable (LPT1:): TALVEN_LPT1=|  names no printer program\n"},
        {"a printer FIFO without a reader",
         "IN.TXT\nLPT3:\n",
         {"TALVEN_LPT3=@/FIFO"},
         "talven-sort: Device Fault (LPT3:): the printer file @/FIFO cannot be opened: no program reads the "
         "FIFO\n"},
        {"a printer file that is a socket",
         "IN.TXT\nLPT3:\n",
         {"TALVEN_LPT3=@/SOCKET"},
         "talven-sort: Device Fault (LPT3:): the printer file @/SOCKET cannot be opened: No such device or "
         "address\n"},
        {"a control character in a printer program",
         "IN.TXT\nLPT1:\n",
         {"TALVEN_LPT1=|@/\x1b[2Jlp"},
         "talven-sort: Device Fault (LPT1:): the printer program @/\\033[2Jlp cannot be started: No such "
         "file or directory\n"},
        {"a printer program that fails",
         "IN.TXT\nLPT1:\n",
         {"TALVEN_LPT1=|@/refuse"},
         "talven-sort: Device Fault (LPT1:): the printer program @/refuse ended with status 3:\nno paper\n"},
        {"a control character in a name",
         "IN.TXT\nO\x01.TXT\n",
         {},
         "talven-sort: Bad file number (O\\001.TXT)\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.TXT", "b\r\na\r\n\x1a");
        dir.write("MANY.TXT", empty_entries(5001));
        dir.write("OUT.TXT", kOldOutput);
        dir.write("refuse", "#!/bin/sh\ncat > /dev/null\necho no paper >&2\nexit 3\n");
        chmod((dir / "refuse").c_str(), 0755);
        ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
        bind_socket(dir / "SOCKET");
        std::vector<std::string> environment;
        for (const std::string& setting : c.environment)
            environment.push_back(in_directory(setting, dir.path().string()));
        const auto run = run_program(dir.path(), c.names, environment);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.error, in_directory(c.line, dir.path().string()));
        EXPECT_EQ(run.output.find("talven-sort"), std::string::npos) << "the line is not on the screen";
        EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    }
}

// A job that ends normally and a break at a prompt tell no failure.
TEST(JobFailureLines, NoLineWithoutAFailure) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    const auto sorted = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    EXPECT_EQ(sorted.exit_status, 0);
    EXPECT_EQ(sorted.error, "");
    const auto broken = run_program(dir.path(), "IN.TXT\n\x03");
    EXPECT_EQ(broken.exit_status, 3);
    EXPECT_EQ(broken.error, "");
}

// In a terminal: with standard error on the terminal that shows the screen (also when the standard
// output goes elsewhere and the screen is drawn where the keys are), the quiet end stays quiet unless
// the host knows a cause, which comes below the screen once the terminal is handed back; with standard
// error sent elsewhere, that file gets the line.
TEST(JobFailureLines, ATerminalGetsOnlyTheLinesWithACause) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        const char* what;
        const char* output;
        const char* redirect; // of standard error, "" for the terminal
        const char* shown;    // on the terminal at the end, nullptr: no line there
        const char* logged;   // in the file ERR, nullptr: no file
    } cases[] = {
        {"quiet failure", "NOPE.TXT", "", nullptr, nullptr},
        {"quiet failure, error stream elsewhere", "NOPE.TXT", " 2>ERR", nullptr,
         "talven-sort: File not found (NOPE.TXT)\n"},
        {"quiet failure, the screen drawn where the keys are", "NOPE.TXT", " >PLAIN", nullptr, nullptr},
        {"a cause", "LPT1:", "", "talven-sort: Device Fault (LPT1:): the printer program /nonexistent/lp",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.TXT", "b\r\na\r\n\x1a");
        dir.write("start", std::string("#!/bin/sh\nTALVEN_LPT1='|/nonexistent/lp' exec ") +
                               test_support::shell_quote(TALVEN_BINARY) + c.redirect + "\n");
        chmod((dir / "start").c_str(), 0755);
        test_support::TmuxSession tmux(dir.path(), (dir / "start").string());
        const bool missing_input = std::string(c.output) == "NOPE.TXT";
        ASSERT_TRUE(tmux.answer("-->", missing_input ? "NOPE.TXT" : "IN.TXT"));
        ASSERT_TRUE(tmux.answer("---->", missing_input ? "OUT.TXT" : c.output));
        EXPECT_EQ(tmux.exit_status(), 1);
        EXPECT_TRUE(tmux.terminal_restored());
        const std::string screen = tmux.screen();
        if (c.shown != nullptr)
            EXPECT_TRUE(tmux.wait_for_text(c.shown)) << screen;
        else
            EXPECT_EQ(screen.find("talven-sort:"), std::string::npos) << screen;
        if (c.logged != nullptr)
            EXPECT_EQ(dir.read("ERR"), c.logged);
        else
            EXPECT_FALSE(dir.exists("ERR"));
    }
}

} // namespace
