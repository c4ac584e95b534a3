// The whole job run from a pipe, as a user or a script would run it: names on standard input, the
// files in a directory of the test's own, the screen on standard output.
#include "tests/support/run_program.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using test_support::disk_file_bytes;
using test_support::run_program;
using test_support::TempDir;

// Each line answers one prompt: the input name first, then the output name. The line end after
// each stands for the Enter key.
std::string names(const std::string& input, const std::string& output) {
    return input + "\n" + output + "\n";
}

// Order is by unsigned byte value, with no folding of case: "Zebra" (0x5A) comes before "banana"
// (0x62), and 0xE9 comes after every ASCII letter. An entry that begins another sorts first, so
// "AB" precedes "ABC". The input name is typed in lower case and must still reach IN.TXT.
TEST(JobPipe, SortsAFileIntoAFileByteForByte) {
    TempDir dir;
    dir.write("IN.TXT", "pear\r\nApple\r\nbanana\r\n\xe9t\xe9\r\nZebra\r\nAB\r\nABC\r\n\x1a");
    const auto run = run_program(dir.path(), names("in.txt", "OUT.TXT"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"),
              disk_file_bytes({"AB", "ABC", "Apple", "Zebra", "banana", "pear", "\xe9t\xe9"}));
}

// A file of no bytes gives no entries, not one empty entry. The output is still a whole 128-byte
// record: the end mark 0x1A and 127 zero bytes.
TEST(JobPipe, EmptyInputWritesOneRecordOfTheEndMark) {
    TempDir dir;
    dir.write("EMPTY.TXT", "");
    const auto run = run_program(dir.path(), names("EMPTY.TXT", "OUT.TXT"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), std::string("\x1a") + std::string(127, '\0'));
}

// Unquoted, the line is two entries, and the blank after the comma belongs to neither, so "John"
// sorts before "Smith". Quoted, it is one entry, and the quotes themselves are not written.
TEST(JobPipe, CommaSplitsAnEntryUnlessQuoted) {
    TempDir dir;
    dir.write("A.TXT", "Smith, John\r\n\x1a");
    dir.write("B.TXT", "\"Smith, John\"\r\n\x1a");
    EXPECT_EQ(run_program(dir.path(), names("A.TXT", "A.OUT")).exit_status, 0);
    EXPECT_EQ(run_program(dir.path(), names("B.TXT", "B.OUT")).exit_status, 0);
    EXPECT_EQ(dir.read("A.OUT"), disk_file_bytes({"John", "Smith"}));
    EXPECT_EQ(dir.read("B.OUT"), disk_file_bytes({"Smith, John"}));
}

// The input is 6 bytes, so 122 bytes of its 128-byte record are zero fill. With no end mark in
// front of it, that fill counts as a third, empty entry.
TEST(JobPipe, ZeroFilledLastRecordGivesAnEmptyEntryThatSortsFirst) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\na\r\n"); // no end mark, length not a multiple of 128
    EXPECT_EQ(run_program(dir.path(), names("IN.TXT", "OUT.TXT")).exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes({"", "a", "b"}));
}

// This works only if the input is read in full before the output takes its place. The list of
// names also shows that no temporary stays behind.
TEST(JobPipe, SameNameForInputAndOutputReplacesTheFileWithItsSortedForm) {
    TempDir dir;
    dir.write("DATA.TXT", "c\r\nb\r\na\r\n\x1a");
    EXPECT_EQ(run_program(dir.path(), names("DATA.TXT", "DATA.TXT")).exit_status, 0);
    EXPECT_EQ(dir.read("DATA.TXT"), disk_file_bytes({"a", "b", "c"}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"DATA.TXT"});
}

// The output prompt and its answer are on the screen too, so a missing input is noticed only after
// both names are in. The only sign of the failure is the exit status.
TEST(JobPipe, MissingInputEndsQuietlyWithTheTitleScreenAndNoOutput) {
    TempDir dir;
    const auto run = run_program(dir.path(), names("NOSUCH.TXT", "OUT.TXT"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(dir.exists("OUT.TXT"));
    EXPECT_NE(run.output.find("TALVEN SORT"), std::string::npos);
    EXPECT_NE(run.output.find("Enter input file name... -->NOSUCH.TXT"), std::string::npos);
    EXPECT_NE(run.output.find("---->OUT.TXT"), std::string::npos);
    EXPECT_EQ(run.output.find("File not found"), std::string::npos);
}

TEST(JobPipe, ScreenOutputShowsTheEntriesInOrder) {
    TempDir dir;
    std::string input;
    std::vector<std::string> entries;
    for (int i = 40; i > 0; --i) {
        // The zero keeps all names equally long, so byte order is number order. Without it,
        // "entry10" would sort before "entry2".
        entries.push_back("entry" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        input += entries.back() + "\r\n";
    }
    dir.write("IN.TXT", input + "\x1a");
    const auto run = run_program(dir.path(), names("IN.TXT", "SCRN:"));
    EXPECT_EQ(run.exit_status, 0);
    std::sort(entries.begin(), entries.end());
    std::string expected;
    for (const auto& e : entries)
        expected += e + "\n";
    // Forty entries are more than the 25 rows of the screen. The search for one unbroken block
    // shows that the rows scrolled off come out too, each once and in order.
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

// Printer text breaks at column 80, so the 85 characters become a line of 80 and one of 5. Unlike
// a disk output, it has no end mark and no fill up to 128 bytes.
TEST(JobPipe, PrinterOutputGoesToTheFileItsSettingNames) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\n" + std::string(85, 'x') + "\r\na\r\n\x1a");
    const auto run =
        run_program(dir.path(), names("IN.TXT", "lpt1:"), {"TALVEN_LPT1=" + (dir / "printer.out").string()});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("printer.out"), "a\r\nb\r\n" + std::string(80, 'x') + "\r\nxxxxx\r\n");
}

TEST(JobPipe, InputBeyondTheStringAreaEndsQuietlyAndLeavesTheOutputUntouched) {
    TempDir dir;
    std::string input;
    // Each entry holds a character and so takes string space, which the empty entries of the limit
    // tests below do not. The same kind of input with 4498 entries still sorts.
    for (int i = 0; i < 5000; ++i)
        input += "x\r\n";
    dir.write("BIG.TXT", input);
    dir.write("OUT.TXT", "precious");
    const auto run = run_program(dir.path(), names("BIG.TXT", "OUT.TXT"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(dir.read("OUT.TXT"), "precious");
}

// Each comma ends an empty entry, so this is 5001 entries, one over the limit. Being empty, they
// make the count the thing that stops the job.
TEST(JobPipe, MoreThan5000EntriesIsRefusedAndNothingIsWritten) {
    TempDir dir;
    dir.write("MANY.TXT", std::string(5001, ',') + "\x1a");
    const auto run = run_program(dir.path(), names("MANY.TXT", "OUT.TXT"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(dir.exists("OUT.TXT"));
}

TEST(JobPipe, ExactlyTheEntryLimitSorts) {
    TempDir dir;
    dir.write("FULL.TXT", std::string(5000, ',') + "\x1a"); // 5000 empty entries, one before each comma
    EXPECT_EQ(run_program(dir.path(), names("FULL.TXT", "OUT.TXT")).exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes(std::vector<std::string>(5000, "")));
}

// The input ends at the first prompt, then at the second. IN.TXT does not exist in the second
// case, yet the status is 3 and not 1, because the break comes before the file is looked for.
TEST(JobPipe, EndOfInputAtAPromptIsTheBreakKey) {
    for (const std::string& typed : {std::string(""), std::string("IN.TXT\n")}) {
        TempDir dir;
        const auto run = run_program(dir.path(), typed);
        EXPECT_EQ(run.exit_status, 3) << typed;
        EXPECT_NE(run.output.find("*Break*"), std::string::npos) << run.output;
    }
}

// The comma makes two values where one name is asked for. The line is refused and the same prompt
// takes the next line, so OUT.TXT still answers the second prompt.
TEST(JobPipe, RedoFromStartAsksAgain) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    const auto run = run_program(dir.path(), "A,B\nIN.TXT\nOUT.TXT\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes({"a", "b"}));
}

// The input file is good, so status 1 can come only from the output name. The name is echoed in
// full first: it is judged after Enter, not while it is typed.
TEST(JobPipe, BadOutputNameEndsBeforeSorting) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    for (const std::string output : {"Z:X", "KYBD:", "COM1:", "LPT3:"}) {
        const auto run = run_program(dir.path(), names("IN.TXT", output));
        EXPECT_EQ(run.exit_status, 1) << output;
        EXPECT_NE(run.output.find("---->" + output), std::string::npos) << output;
    }
}

TEST(JobPipe, BreakSignalDuringTheSortChangesNothing) {
    TempDir dir;
    std::string input;
    // The count stays just under what the string area holds: the driver's test runs out of space
    // with 4502 one-letter entries.
    for (int i = 0; i < 4498; ++i)
        input += "a\r\n";
    dir.write("IN.TXT", input + "\x1a");
    const auto run = run_program(dir.path(), names("IN.TXT", "OUT.TXT"), {}, [](pid_t pid) {
        usleep(100000);
        kill(pid, SIGINT);
    });
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes(std::vector<std::string>(4498, "a")));
}

TEST(JobPipe, TerminationSignalDuringTheSortKeepsTheOldOutput) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 4498; ++i)
        input += "a\r\n"; // equal entries: the slowest sort of all
    dir.write("IN.TXT", input + "\x1a");
    dir.write("OUT.TXT", "old contents");
    const auto run = run_program(dir.path(), names("IN.TXT", "OUT.TXT"), {}, [&dir](pid_t pid) {
        // The output is opened as the sort begins, which then takes some milliseconds.
        test_support::wait_for_output(pid, dir.path(), std::chrono::seconds(10));
        usleep(2000);
        kill(pid, SIGTERM);
    });
    if (run.exit_status == 0) GTEST_SKIP() << "the job ended before the signal arrived";
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(dir.read("OUT.TXT"), "old contents");
    EXPECT_EQ(dir.names().size(), 2u);
}

// With no terminal there is no speaker: refused keys (here Ctrl-B) cost no time. Each
// refusal sounds two tones of about 55 ms, so 3000 of them would take more than five minutes.
TEST(JobPipe, RefusedKeysTakeNoTimeWithoutATerminal) {
    TempDir dir;
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    const auto started = std::chrono::steady_clock::now();
    // The refused keys come before the first name and must leave nothing in it, or IN.TXT would
    // not be found.
    const auto run = run_program(dir.path(), std::string(3000, '\x02') + names("IN.TXT", "OUT.TXT"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes({"a", "b"}));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
    EXPECT_EQ(run.output.find('\a'), std::string::npos) << "no bell in the plain text";
}

// SIGINT twice while the job waits for its input (a FIFO that a slow writer feeds): the second ends
// the job as the break key does, wherever it stands. The screen shows "*Break*", the old file stays,
// no temporary is left, status 3. Once, it changes nothing.
TEST(JobPipe, BreakSignalTwiceDuringTheJobEndsItOnceChangesNothing) {
    for (const int breaks : {1, 2}) {
        TempDir dir;
        ASSERT_EQ(mkfifo((dir / "IN.TXT").c_str(), 0600), 0);
        // Opened for both reading and writing, it never waits for a partner; held by the test alone.
        const int writer = open((dir / "IN.TXT").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        // These 3 bytes are less than a record and hold no end mark, and the FIFO stays open, so
        // the program has to wait for more.
        ASSERT_EQ(write(writer, "b\r\n", 3), 3);
        dir.write("OUT.TXT", "old contents");
        const auto run = run_program(dir.path(), names("IN.TXT", "OUT.TXT"), {}, [&](pid_t pid) {
            // The program has taken the first bytes: it is loading, past both prompts.
            int waiting = -1;
            // FIONREAD gives the bytes still unread in the FIFO, and 0 means the program has taken
            // them. The wait is at most 500 times 10 ms, or 5 seconds.
            for (int i = 0; i < 500 && (ioctl(writer, FIONREAD, &waiting) != 0 || waiting != 0); ++i)
                usleep(10000);
            for (int i = 0; i < breaks; ++i) {
                kill(pid, SIGINT);
                // Pending signals of one kind merge into one, so without the pause two SIGINTs
                // could count as a single break.
                usleep(50000);
            }
            // After two breaks the program may be gone. The test's own descriptor also reads the
            // FIFO, so this write raises no SIGPIPE in the test.
            if (write(writer, "a\r\n\x1a", 4) != 4) ADD_FAILURE() << "the rest of the input";
            close(writer);
        });
        if (breaks == 1) {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(dir.read("OUT.TXT"), disk_file_bytes({"a", "b"}));
            EXPECT_EQ(run.output.find("*Break*"), std::string::npos);
        } else {
            EXPECT_EQ(run.exit_status, 3);
            EXPECT_EQ(dir.read("OUT.TXT"), "old contents");
            EXPECT_NE(run.output.find("---->OUT.TXT\n\n*Break*\n"), std::string::npos) << run.output;
        }
        // The FIFO counts as a name, so two means IN.TXT and OUT.TXT with no temporary, in both
        // rounds.
        EXPECT_EQ(dir.names().size(), 2u) << breaks;
    }
}

} // namespace
