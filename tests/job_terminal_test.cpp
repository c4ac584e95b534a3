// The whole program in a real terminal (tmux): the title screen cell by cell, the line editor,
// "?Redo from start", the break key, a whole job, the screen with the standard output redirected, and
// the terminal handed back as it was found.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::tmux_available;

using test_support::TempDir;
using test_support::TmuxSession;

// Both names typed ahead, each ended by Enter.
void type_names(TmuxSession& session, const std::string& input, const std::string& output) {
    session.type(input);
    session.key("Enter");
    session.type(output);
    session.key("Enter");
}

class JobTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
};

TEST_F(JobTerminal, TitleScreenStandsCellByCell) {
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.wait_for_text("Enter input file name... -->"));
    EXPECT_EQ(session.row(1), std::string(34, ' ') + "TALVEN SORT");
    EXPECT_EQ(session.row(2), std::string(34, ' ') + "-----------");
    EXPECT_EQ(session.row(3), "5000 entry limit.");
    EXPECT_EQ(session.row(4), "");
    EXPECT_EQ(session.row(5), "Enter input file name... -->");
    EXPECT_EQ(session.row(23), "Puts the entries of a text file in ascending order of their bytes.");
    EXPECT_EQ(session.cursor(), std::make_pair(5, 29));
    // Everything is in the normal attribute: no colour or bold sequence on the title rows.
    const std::string attributes = session.screen_with_attributes();
    EXPECT_EQ(attributes.find("\x1b[1m"), std::string::npos) << attributes;
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
}

TEST_F(JobTerminal, LineEditorTakesATypedNameWithCorrections) {
    dir.write("DATA.TXT", "b\r\na\r\n\x1a");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.wait_for_text("-->"));
    session.type("DTA.TXT");
    for (int i = 0; i < 6; ++i)
        session.key("Left");
    session.key("IC"); // insert mode
    session.type("A");
    session.key("End");
    ASSERT_TRUE(session.wait_for_text("-->DATA.TXT"));
    session.key("Enter");
    ASSERT_TRUE(session.wait_for_text("---->"));
    EXPECT_EQ(session.row(7),
              "Enter output file name. Use 'LPT1:' for printer and 'SCRN:' for screen output.");
    session.type("OUT.TXT");
    session.key("Enter");
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes({"a", "b"}));
    EXPECT_TRUE(session.terminal_restored());
}

TEST_F(JobTerminal, RedoFromStartForTwoItems) {
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.answer("-->", "A,B"));
    ASSERT_TRUE(session.wait_for_text("?Redo from start"));
    EXPECT_EQ(session.row(5), "Enter input file name... -->A,B");
    EXPECT_EQ(session.row(6), "?Redo from start");
    EXPECT_EQ(session.row(7), "Enter input file name... -->");
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
}

TEST_F(JobTerminal, BreakAtThePromptShowsBreakAndRestoresTheTerminal) {
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.wait_for_text("-->"));
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
    EXPECT_EQ(session.row(6), "*Break*");
    EXPECT_TRUE(session.terminal_restored());
}

TEST_F(JobTerminal, BreakAtTheSecondPromptEndsTheSameWay) {
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    ASSERT_TRUE(session.wait_for_text("---->"));
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
    EXPECT_EQ(session.row(10), "*Break*");
    EXPECT_TRUE(session.terminal_restored());
}

TEST_F(JobTerminal, BadOutputNameEndsQuietly) {
    dir.write("IN.TXT", "b\r\na\r\n\x1a");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    ASSERT_TRUE(session.answer("---->", "KYBD:"));
    EXPECT_EQ(session.exit_status(), 1);
    EXPECT_EQ(session.row(9), "---->KYBD:");
    EXPECT_EQ(session.screen().find("Bad file mode"), std::string::npos);
    EXPECT_TRUE(session.terminal_restored());
}

// The slowest job there is: equal entries make the sort compare every pair.
std::string slow_input() {
    std::string input;
    for (int i = 0; i < 4498; ++i)
        input += "a\r\n";
    return input + "\x1a";
}

// An input that comes slowly, through a FIFO: the job waits in its loading until the test says.
class SlowInput {
  public:
    explicit SlowInput(const std::filesystem::path& path) {
        // Opened for both reading and writing, it never waits for a partner; held by the test alone.
        if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~SlowInput() { finish(""); }
    bool ready() const { return fd_ >= 0; }
    void send(const std::string& bytes) const {
        if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) return;
    }
    void finish(const std::string& bytes) {
        send(bytes);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Waits until the program has read everything sent so far: it is loading, past both prompts.
bool input_taken(const std::filesystem::path& fifo) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int waiting = -1;
    for (int i = 0; i < 500 && (ioctl(fd, FIONREAD, &waiting) != 0 || waiting != 0); ++i)
        usleep(10000);
    close(fd);
    return waiting == 0;
}

// Both names answered, IN.TXT being the slow input: true once the program is loading, past both
// prompts, having read everything sent so far.
bool names_answered_and_loading(TmuxSession& session, const std::filesystem::path& directory) {
    return session.answer("-->", "IN.TXT") && session.answer("---->", "OUT.TXT") &&
           input_taken(directory / "IN.TXT");
}

// One break key while the job runs only raises the flag, which nothing looks at: the job ends normally.
TEST_F(JobTerminal, OneBreakKeyDuringTheJobChangesNothing) {
    SlowInput input(dir.path() / "IN.TXT");
    ASSERT_TRUE(input.ready());
    input.send("b\r\n");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(names_answered_and_loading(session, dir.path()));
    session.key("C-c");
    usleep(200000);
    input.finish("a\r\n\x1a");
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes({"a", "b"}));
    EXPECT_TRUE(session.terminal_restored());
}

// The break key again while the first is still pending ends the job where it stands: a line end and
// "*Break*", the old file kept, no temporary left, status 3.
TEST_F(JobTerminal, SecondBreakKeyDuringTheJobEndsItAndKeepsTheOldFile) {
    SlowInput input(dir.path() / "IN.TXT");
    ASSERT_TRUE(input.ready());
    input.send("b\r\n");
    dir.write("OUT.TXT", "old contents");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(names_answered_and_loading(session, dir.path()));
    session.key("C-c");
    session.key("C-c");
    usleep(200000);
    input.finish("a\r\n\x1a");
    EXPECT_EQ(session.exit_status(), 3);
    EXPECT_EQ(session.row(9), "---->OUT.TXT");
    EXPECT_EQ(session.row(10), ""); // where Enter left the cursor
    EXPECT_EQ(session.row(11), "*Break*");
    EXPECT_EQ(session.cursor(), std::make_pair(12, 1));
    EXPECT_EQ(dir.read("OUT.TXT"), "old contents");
    for (const std::string& name : dir.names())
        EXPECT_EQ(name.find("talven"), std::string::npos) << name << " left behind";
    EXPECT_TRUE(session.terminal_restored());
}

// The same from the host: SIGINT twice, as `kill -INT` sends the break key.
TEST_F(JobTerminal, SecondBreakSignalDuringTheJobEndsItToo) {
    SlowInput input(dir.path() / "IN.TXT");
    ASSERT_TRUE(input.ready());
    input.send("b\r\n");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(names_answered_and_loading(session, dir.path()));
    test_support::run_command("pkill -INT -P " + std::to_string(session.pane_pid()));
    usleep(50000);
    test_support::run_command("pkill -INT -P " + std::to_string(session.pane_pid()));
    usleep(200000);
    input.finish("a\r\n\x1a");
    EXPECT_EQ(session.exit_status(), 3);
    EXPECT_EQ(session.row(11), "*Break*");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "OUT.TXT"));
    EXPECT_TRUE(session.terminal_restored());
}

TEST_F(JobTerminal, TerminationSignalDuringTheSortRestoresTheTerminalAndKeepsTheOldFile) {
    dir.write("IN.TXT", slow_input());
    dir.write("OUT.TXT", "old contents");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.wait_for_text("-->"));
    const int program = session.program_pid();
    ASSERT_NE(program, 0);
    type_names(session, "IN.TXT", "OUT.TXT");
    // The output is opened as the sort begins, which then takes some milliseconds.
    test_support::wait_for_output(program, dir.path(), std::chrono::seconds(10));
    kill(program, SIGTERM);
    const int status = session.exit_status();
    if (status == 0) GTEST_SKIP() << "the job ended before the signal arrived";
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(dir.read("OUT.TXT"), "old contents");
    EXPECT_TRUE(session.terminal_restored());
}

TEST_F(JobTerminal, MissingInputLeavesTheTitleScreenAndTheCursorBelowIt) {
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.answer("-->", "NOSUCH.TXT"));
    ASSERT_TRUE(session.answer("---->", "OUT.TXT"));
    EXPECT_EQ(session.exit_status(), 1);
    EXPECT_EQ(session.row(1), std::string(34, ' ') + "TALVEN SORT");
    EXPECT_EQ(session.row(9), "---->OUT.TXT");
    EXPECT_FALSE(dir.exists("OUT.TXT"));
    EXPECT_TRUE(session.terminal_restored());
}

TEST_F(JobTerminal, ScreenOutputStaysAfterTheProgramEnds) {
    dir.write("IN.TXT", "cherry\r\napple\r\nbanana\r\n\x1a");
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.answer("-->", "IN.TXT"));
    session.type("SCRN:");
    session.key("Enter");
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.row(1), "apple");
    EXPECT_EQ(session.row(2), "banana");
    EXPECT_EQ(session.row(3), "cherry");
    EXPECT_TRUE(session.terminal_restored());
}

struct Redirection {
    const char* what;
    const char* command; // how the shell starts the program, PROGRAM standing for it
    std::vector<std::string> end_rows;
    const char* log; // what the file "log" holds at the end, nullptr for no such file
};

void PrintTo(const Redirection& redirection, std::ostream* out) {
    *out << redirection.what;
}

const Redirection kRedirections[] = {
    {"to_a_file",
     "PROGRAM > log; status=$?",
     {"apple", "banana", "cherry", "", "SHELL 0"},
     "apple\nbanana\ncherry\n"},
    // The reader of the pipe puts the plain text on the same terminal, below the drawn screen.
    {"through_a_pipe",
     "{ PROGRAM; echo $? > .program-status; } | cat; status=$(cat .program-status)",
     {"apple", "banana", "cherry", "", "apple", "banana", "cherry", "SHELL 0"},
     nullptr},
};

class JobTerminalRedirected : public JobTerminal, public testing::WithParamInterface<Redirection> {};

// The keys come from the terminal: the screen is drawn there as the user types, and the standard
// output gets the plain text of the final screen.
TEST_P(JobTerminalRedirected, ScreenIsDrawnOnTheTerminalOfTheKeys) {
    std::string command = GetParam().command;
    command.replace(command.find("PROGRAM"), 7, test_support::shell_quote(TALVEN_BINARY));
    dir.write("run.sh", "#!/bin/sh\n" + command + "\nprintf 'SHELL %s\\n' $status\n");
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    dir.write("IN.TXT", "cherry\r\napple\r\nbanana\r\n\x1a");
    TmuxSession session(dir.path(), (dir / "run.sh").string());
    ASSERT_TRUE(session.wait_for_text("Enter input file name... -->"));
    EXPECT_EQ(session.row(1), std::string(34, ' ') + "TALVEN SORT");
    session.type("IN.TXT");
    EXPECT_TRUE(session.wait_for_text("-->IN.TXT")) << "typing echoes";
    session.key("Enter");
    ASSERT_TRUE(session.answer("---->", "SCRN:"));
    EXPECT_EQ(session.exit_status(), 0);
    session.wait_for([&] { return session.rows().size() >= GetParam().end_rows.size(); });
    std::vector<std::string> rows = session.rows();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    EXPECT_EQ(rows, GetParam().end_rows);
    EXPECT_EQ(dir.exists("log"), GetParam().log != nullptr);
    if (GetParam().log) {
        EXPECT_EQ(test_support::read_file(dir / "log"), GetParam().log);
    }
    EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(Outputs, JobTerminalRedirected, testing::ValuesIn(kRedirections),
                         [](const testing::TestParamInfo<Redirection>& param) { return param.param.what; });

} // namespace
