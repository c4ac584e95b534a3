#include "platform/host/host_printer.h"
#include "tests/models/temp_dir.h"
#include "tests/support/pty_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::HostPrinters;
using platform::PrinterTable;
namespace status = platform::printer_status;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override { root_ = test_support::make_unique_directory("host_printer_test."); }
    void TearDown() override { fs::remove_all(root_); }

    // Sends the bytes; returns the status of the first that was not answered as ready.
    static std::uint8_t send(HostPrinters& printers, int printer, const std::string& bytes) {
        for (char c : bytes) {
            const std::uint8_t answer = printers.print_char(printer, static_cast<std::uint8_t>(c));
            if (answer & (status::kIoError | status::kTimeOut)) return answer;
        }
        return status::kSelected | status::kNotBusy;
    }

    fs::path root_;
};

TEST_F(HostPrinterTest, APrinterIsThereOnlyWhenItsSettingIs) {
    PrinterTable table;
    table.setting[1] = (root_ / "lpt2").string();
    table.setting[2] = "";
    HostPrinters printers(table);
    EXPECT_EQ(printers.port_address(0), 0);
    EXPECT_NE(printers.port_address(1), 0);
    EXPECT_EQ(printers.port_address(2), 0);
    EXPECT_EQ(printers.initialise(1), status::kSelected | status::kNotBusy);
    EXPECT_FALSE(fs::exists(root_ / "lpt2")) << "nothing is opened before the first byte";
}

TEST_F(HostPrinterTest, BytesAreAppendedToAFile) {
    std::ofstream(root_ / "printout") << "before\n";
    PrinterTable table;
    table.setting[0] = (root_ / "printout").string();
    HostPrinters printers(table);
    EXPECT_EQ(send(printers, 0, std::string("line\r\n\0\xFF", 8)), status::kSelected | status::kNotBusy);
    printers.finish();
    EXPECT_EQ(read_file(root_ / "printout"), std::string("before\nline\r\n\0\xFF", 15));
}

TEST_F(HostPrinterTest, BytesArePipedToAProgramStartedWithoutAShell) {
    PrinterTable table;
    // A shell would take the semicolon as a second command.
    table.setting[2] = "|tee " + (root_ / "copy").string() + " " + (root_ / ";second").string();
    HostPrinters printers(table);
    const std::string text(5000, 'p');
    EXPECT_EQ(send(printers, 2, text), status::kSelected | status::kNotBusy);
    printers.finish();
    EXPECT_TRUE(read_file(root_ / "copy") == text);
    EXPECT_TRUE(read_file(root_ / ";second") == text) << "the semicolon was part of an argument";
}

TEST_F(HostPrinterTest, FailuresAnswerTheStatusBits) {
    struct Case {
        std::string setting;
        std::uint8_t status;
    };
    const Case cases[] = {
        // A program that ends at once: the pipe breaks, and SIGPIPE does not end the test.
        {"|true", status::kIoError},
        {"|/nonexistent/program", status::kIoError},
        {(root_ / "no" / "such" / "dir").string(), status::kIoError},
        {root_.string(), status::kIoError},
        // A program that never reads: once the pipe is full the byte times out.
        {"|sleep 1", status::kTimeOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PrinterTable table;
        table.setting[0] = c.setting;
        HostPrinters printers(table, std::chrono::milliseconds(50));
        EXPECT_EQ(send(printers, 0, std::string(1 << 20, 'x')), c.status);
    }
}

// The closing answers for the whole printing: a program must take every byte and end with status 0.
// What a case answers is the first failure, of a byte or of the closing; a program that stops taking
// bytes times out after the stall limit and is then told to end.
TEST_F(HostPrinterTest, TheClosingWaitsForTheProgramAndAnswersHowItEnded) {
    struct Case {
        std::string setting;
        std::uint8_t status;
    };
    const std::uint8_t ready = status::kSelected | status::kNotBusy;
    const Case cases[] = {
        {"|cat", ready},
        {(root_ / "printout").string(), ready},
        {"|true", status::kIoError},                  // ends without reading
        {"|false", status::kIoError},                 // and fails
        {"|cat /nonexistent/file", status::kIoError}, // reads another file, fails
        {"|sleep 5", status::kTimeOut},               // takes nothing, and is ended after the stall limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PrinterTable table;
        table.setting[0] = c.setting;
        HostPrinters printers(table, std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        std::uint8_t answer = send(printers, 0, "a line\r\n");
        const std::uint8_t closed = printers.close_printer(0);
        if (answer == ready) answer = closed;
        EXPECT_EQ(answer, c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(printers.close_printer(0), ready) << "a closed printer has nothing left to answer";
    }
}

// The spooler is looked for when printer 1 is first wanted, not as the printers are made: a job that
// never prints never searches PATH. Once looked for, the answer stands for the run.
TEST_F(HostPrinterTest, WithoutASettingPrinterOneIsTheSpoolerWhenItIsOnPathAsItIsFirstWanted) {
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    unsetenv("TALVEN_LPT1");
    unsetenv("TALVEN_LPT2");
    unsetenv("TALVEN_LPT3");
    fs::create_directory(root_ / "bin");
    setenv("PATH", (root_ / "bin").c_str(), 1);
    HostPrinters wanted_before(platform::printers_from_environment());
    HostPrinters wanted_after(platform::printers_from_environment());
    const std::uint16_t before = wanted_before.port_address(0);
    { std::ofstream(root_ / "bin" / "lp") << "#!/bin/sh\ncat > /dev/null\n"; }
    fs::permissions(root_ / "bin" / "lp", fs::perms::owner_all);
    const std::uint16_t still = wanted_before.port_address(0);
    const std::uint16_t after = wanted_after.port_address(0);
    setenv("TALVEN_LPT1", "", 1);
    const PrinterTable switched_off = platform::printers_from_environment();
    setenv("TALVEN_LPT2", "out.prn", 1);
    const PrinterTable second = platform::printers_from_environment();
    const std::uint16_t off = HostPrinters(switched_off).port_address(0);
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("TALVEN_LPT1");
    unsetenv("TALVEN_LPT2");

    EXPECT_EQ(before, 0);
    EXPECT_EQ(still, 0);
    EXPECT_NE(after, 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(second.setting[1], "out.prn");
    EXPECT_EQ(second.setting[2], std::nullopt);
}

TEST_F(HostPrinterTest, TheSpoolerIsLookedForInEveryDirectoryOfPath) {
    // An empty directory is the current one, wherever it stands, except after the last colon; only
    // an executable regular file counts.
    const fs::path here = root_ / "here", spool = root_ / "spool", empty = root_ / "empty";
    for (const fs::path& d : {here, spool, empty, root_ / "dir", root_ / "plain"})
        fs::create_directory(d);
    for (const fs::path& d : {here, spool, root_ / "plain"})
        std::ofstream(d / "lp") << "#!/bin/sh\ncat > /dev/null\n";
    fs::permissions(here / "lp", fs::perms::owner_all);
    fs::permissions(spool / "lp", fs::perms::owner_all);
    fs::create_directory(root_ / "dir" / "lp");
    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {spool.string(), true},
        {empty.string() + ":" + spool.string(), true},
        {empty.string() + "::" + spool.string(), true},
        {empty.string() + "::" + empty.string(), true},
        {":" + empty.string(), true},
        {empty.string() + ":", false},
        {"", false},
        {empty.string(), false},
        {(root_ / "dir").string(), false},
        {(root_ / "plain").string(), false},
    };
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path saved_directory = fs::current_path();
    unsetenv("TALVEN_LPT1");
    fs::current_path(here);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(HostPrinters(platform::printers_from_environment()).port_address(0) != 0, c.found);
    }
    fs::current_path(saved_directory);
    setenv("PATH", saved_path.c_str(), 1);
}

// The printer program runs in a session of its own: its process group is its own, which a
// termination stops as a whole, and it has no controlling terminal, so that it can neither take the
// program's terminal nor be stopped by it. The printing runs in a child on a terminal that the program
// could otherwise reach.
TEST_F(HostPrinterTest, AProgramRunsInASessionOfItsOwnWithoutTheTerminal) {
    const fs::path script = root_ / "printer";
    std::ofstream(script) << "#!/bin/sh\ncat /proc/$$/stat > " << root_ / "stat"
                          << "\nif (exec </dev/tty) 2>/dev/null; then echo > " << root_ / "reached"
                          << "; fi\ncat > /dev/null\n";
    chmod(script.c_str(), 0755);
    test_support::PtyChild child({}, [&script](int report) {
        PrinterTable table;
        table.setting[0] = "|" + script.string();
        HostPrinters printers(table);
        const std::uint8_t ready = status::kSelected | status::kNotBusy;
        const bool printed = send(printers, 0, "x\r\n") == ready && printers.close_printer(0) == ready;
        test_support::report_bytes(report, printed ? "P" : "F");
        return 0;
    });
    ASSERT_EQ(child.read_report(1), "P");
    child.wait();
    // pid (name) state parent group session terminal ...
    const std::string stat = read_file(root_ / "stat");
    ASSERT_NE(stat.rfind(')'), std::string::npos) << stat;
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    long parent = 0, group = 0, session = 0, terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    const long pid = std::stol(stat);
    EXPECT_EQ(group, pid) << "the printer program shares a process group";
    EXPECT_EQ(session, pid) << "the printer program shares the session";
    EXPECT_EQ(terminal, 0) << "the printer program has a controlling terminal";
    EXPECT_FALSE(fs::exists(root_ / "reached")) << "the printer program reached the terminal";
}

} // namespace
