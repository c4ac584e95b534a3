// The host console as a whole: pipe mode end to end, and the real signals that interrupt, stop or end
// the program, each followed by the terminal handed back as it was found.
#include "platform/emergency.h"
#include "platform/host_console.h"
#include "platform/signals.h"
#include "tests/support/fresh_start.h"
#include "tests/support/pty_session.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using test_support::PtyChild;
using test_support::report_bytes;

// Puts text on page 0 from column 0 of the row. The cursor is moved one column on by hand after
// each character, and nothing here wraps, so the text must fit in the row.
void write_text(platform::VideoMemory& video, int row, std::string_view text) {
    video.set_cursor_position(0, static_cast<std::uint8_t>(row), 0);
    for (char c : text) {
        video.write_char_attr(0, static_cast<std::uint8_t>(c), 7, 1);
        video.set_cursor_position(0, static_cast<std::uint8_t>(row),
                                  static_cast<std::uint8_t>(video.cursor_column(0) + 1));
    }
}

// Linux's SA_RESTORER, which the C library adds to every action it installs (its own return path);
// the headers do not name it.
constexpr unsigned kLibraryFlag = 0x04000000;

// Called in the children that may die by a signal: several of these signals leave a core file by
// default. The limit is set after the fork, so the test process keeps its own.
void no_core_files() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A child whose stdin and stdout are pipes; the parent writes input and reads output.
struct PipedChild {
    pid_t pid = -1;
    int input = -1;
    int output = -1;

    explicit PipedChild(const std::function<int()>& body) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            test_support::start_afresh();
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            std::_Exit(body());
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~PipedChild() {
        if (input >= 0) close(input);
        close(output);
    }
    void send_and_close(std::string_view bytes) {
        report_bytes(input, bytes);
        close(input);
        input = -1;
    }
    std::string read_all() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

TEST(HostConsole, PipeModeWritesScrolledRowsThenTheFinalScreenWithoutBells) {
    PipedChild child([] {
        auto console = platform::HostConsole::open();
        platform::VideoMemory& video = console->video();
        // Gtest failures in the child would not reach the parent, so a wrong start mode is told by
        // exit status 1.
        if (video.get_mode() != 2) return 1;
        // The three spaces after each row's text are missing from the expected output, so this
        // also checks that trailing blanks are cut.
        for (int row = 0; row < 24; ++row)
            write_text(video, row, "ROW " + std::to_string(row) + "   ");
        write_text(video, 24, "STATUS");
        for (int added = 0; added < 2; ++added) {
            // Scrolls rows 0 to 23 by one and leaves row 24 alone. ROW 0 goes off the top the
            // first time and ROW 1 the second; NEW 0 is written to row 23 and then pushed up to
            // row 22 by the second scroll.
            video.scroll_up(1, 7, 0, 0, 23, 79);
            write_text(video, 23, "NEW " + std::to_string(added));
        }
        // The whole output is compared below, so a single bell byte from this tone would fail the
        // test.
        console->timer().speaker_on(800);
        console->timer().speaker_off();
        console->finish();
        return 0;
    });
    child.send_and_close("");
    std::string expected = "ROW 0\nROW 1\n";
    // The final screen: ROW 2 to ROW 23 now stand on rows 0 to 21, followed by NEW 0, NEW 1 and
    // the status row.
    for (int row = 2; row < 24; ++row)
        expected += "ROW " + std::to_string(row) + "\n";
    expected += "NEW 0\nNEW 1\nSTATUS\n";
    EXPECT_EQ(child.read_all(), expected);
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

TEST(HostConsole, PipeModeKeysUntilTheEndOfInputRaisesBreak) {
    PipedChild child([] {
        auto console = platform::HostConsole::open();
        platform::KeyboardServices& keyboard = console->keyboard();
        std::string keys;
        while (!platform::break_raised()) {
            // This wait must also return when the input ends, with no key to read; the inner loop
            // then takes nothing and the outer one sees the break flag.
            keyboard.wait_for_key();
            while (keyboard.key_waiting())
                keys += std::to_string(keyboard.read_key().code) + " ";
        }
        // Stdout belongs to the console here, so the codes are reported as screen text, which
        // finish() writes out.
        write_text(console->video(), 0, keys + "break");
        console->finish();
        return 0;
    });
    // The two line ends differ on purpose: a lone newline and a carriage return with newline must
    // each give one Enter, code 13.
    child.send_and_close("data.txt\nSCRN:\r\n");
    EXPECT_EQ(child.read_all(), "100 97 116 97 46 116 120 116 13 83 67 82 78 58 13 break\n");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// Reports "R" and waits for a key; then the flags, and what the screen shows after them.
int wait_for_signal(int report) {
    no_core_files();
    // Taken before the console opens, as the parent compares this line with the one sent after
    // finish().
    const std::string found = test_support::describe_modes(STDIN_FILENO);
    report_bytes(report, found + "\n");
    auto console = platform::HostConsole::open();
    write_text(console->video(), 0, "BEFORE");
    console->present(true);
    // Sent only once the console is open and the screen presented. A signal that came earlier
    // could meet its default action and end the child before anything is checked.
    report_bytes(report, "R");
    while (!platform::break_raised() && !platform::termination_requested())
        console->keyboard().wait_for_key();
    // B stands for the break flag and T for a request to terminate; break is named first if both
    // are set.
    report_bytes(report, platform::break_raised() ? "B" : "T");
    write_text(console->video(), 1, "AFTER");
    console->finish();
    report_bytes(report, test_support::describe_modes(STDIN_FILENO) + "\n");
    // Last of all, after the modes are reported, since the child dies here. The parent then sees a
    // death by the signal and not an exit status.
    if (const int signal_number = platform::termination_requested()) platform::end_by_signal(signal_number);
    return 0;
}

TEST(HostConsole, SigintRaisesTheBreakFlag) {
    PtyChild child({}, wait_for_signal);
    const std::string found = child.read_report_line();
    ASSERT_EQ(child.read_report(1), "R");
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.read_report(1), "B");
    EXPECT_EQ(child.read_report_line(), found);
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

struct EndingSignal {
    int signal_number;
    bool last_screen_drawn; // not after a hang-up: the terminal is gone
};

class HostConsoleEndingSignal : public testing::TestWithParam<EndingSignal> {};

TEST_P(HostConsoleEndingSignal, EndsTheProgramByTheSameSignalWithTheTerminalHandedBack) {
    PtyChild child({}, wait_for_signal);
    const std::string found = child.read_report_line();
    ASSERT_EQ(child.read_report(1), "R");
    // Waiting for the first screen makes sure that the output already holds drawing when the
    // signal comes, so a missing AFTER is not just a terminal that never worked.
    ASSERT_TRUE(child.read_output_until("BEFORE"));
    kill(child.pid(), GetParam().signal_number);
    EXPECT_EQ(child.read_report(1), "T");
    EXPECT_EQ(child.read_report_line(), found) << "terminal modes";
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal_number);
    // The child writes AFTER to video memory in every case; what differs is whether finish() still
    // draws it on the terminal.
    EXPECT_EQ(child.output().find("AFTER") != std::string::npos, GetParam().last_screen_drawn);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostConsoleEndingSignal,
                         testing::Values(EndingSignal{SIGTERM, true}, EndingSignal{SIGQUIT, true},
                                         EndingSignal{SIGHUP, false}),
                         [](const testing::TestParamInfo<EndingSignal>& param) {
                             // sigabbrev_np gives the name without its SIG, such as TERM, which is
                             // valid as part of a test name.
                             return std::string(sigabbrev_np(param.param.signal_number));
                         });

class HostConsoleFatalSignal : public testing::TestWithParam<int> {};

// A crash still hands the terminal back, shows the cursor and removes the unfinished output.
TEST_P(HostConsoleFatalSignal, HandsTheTerminalBackAndRemovesUnfinishedOutputs) {
    // mkstemp fills in the name in place and creates the file. The fork copies the array, so the
    // child registers the very name that the parent looks for afterwards.
    char path[] = "/tmp/talven-unfinished-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const int fatal = GetParam();
    PtyChild child({}, [&path, fatal](int report) {
        no_core_files();
        report_bytes(report, test_support::describe_modes(STDIN_FILENO) + "\n");
        auto console = platform::HostConsole::open();
        platform::add_emergency_file(path);
        // Hides the cursor, so that the crash has a hidden cursor to bring back.
        console->video().set_cursor_type(0x20, 0);
        console->present(true);
        report_bytes(report, "R");
        if (fatal == SIGABRT) std::abort();
        raise(fatal);
        // Reached only if the signal did not end the child; the parent's WIFSIGNALED check then
        // fails.
        return 0;
    });
    const std::string found = child.read_report_line();
    ASSERT_EQ(child.read_report(1), "R");
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), fatal);
    // The child is dead and cannot report, so the modes are read through the master side, which
    // shows the settings of the same terminal.
    EXPECT_EQ(test_support::describe_modes(child.master()), found) << "terminal modes after the crash";
    const std::string& output = child.output();
    // The last show must come after the last hide, as both may occur more than once in the output.
    EXPECT_GT(output.rfind("\033[?12l\033[?25h"), output.rfind("\033[?25l")) << "the cursor is shown again";
    struct stat info {};
    EXPECT_NE(stat(path, &info), 0) << "the unfinished output is removed";
    // Clears the file away when the check above has failed; otherwise there is nothing left to
    // remove.
    unlink(path);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostConsoleFatalSignal, testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

// A stop hands the terminal back. The child leads its own session, as a terminal window's own
// program does, so its process group is orphaned: no shell could continue it, the host discards the
// stop, and the program takes the terminal again at once and redraws the screen. (The stop itself,
// under a shell, is in host_signals_test.cpp.)
TEST(HostConsole, StopWhereNoShellCouldContinueGoesOn) {
    PtyChild child({}, wait_for_signal);
    const std::string found = child.read_report_line();
    ASSERT_EQ(child.read_report(1), "R");
    ASSERT_TRUE(child.read_output_until("BEFORE"));
    const std::size_t before_stop = child.output().size();
    kill(child.pid(), SIGTSTP);
    // The keypad (xterm's smkx and rmkx): in its normal mode at the hand-back, in its application mode
    // again once redrawn.
    ASSERT_TRUE(child.read_output_until("\033[?1l\033>", before_stop)) << "keypad handed back at the stop";
    const std::size_t handed_back = child.output().find("\033[?1l\033>", before_stop);
    EXPECT_TRUE(child.read_output_until("BEFORE", handed_back)) << "redrawn after going on";
    EXPECT_NE(child.output().find("\033[?1h\033=", handed_back), std::string::npos) << "keypad taken again";
    int status = 0;
    EXPECT_EQ(waitpid(child.pid(), &status, WUNTRACED | WNOHANG), 0) << "stopped or ended: " << status;
    termios modes{};
    tcgetattr(child.master(), &modes);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "raw again";
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.read_report(1), "B");
    EXPECT_EQ(child.read_report_line(), found);
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// Input piped in while the screen is a terminal: keys from the pipe, the screen drawn on the terminal,
// and the terminal's modes never touched.
TEST(HostConsole, PipedInputWithATerminalScreen) {
    PtyChild child({}, [](int report) {
        // Asked of stdout, because stdin is about to become a pipe and has no terminal modes.
        const std::string found = test_support::describe_modes(STDOUT_FILENO);
        int keys[2];
        if (pipe(keys) != 0) return 1;
        report_bytes(keys[1], "ok\n");
        // With no write end left, the end of input follows the newline and raises the break that
        // ends the loop below.
        close(keys[1]);
        dup2(keys[0], STDIN_FILENO);
        close(keys[0]);
        auto console = platform::HostConsole::open();
        const bool modes_kept = test_support::describe_modes(STDOUT_FILENO) == found;
        std::string typed;
        while (!platform::break_raised()) {
            console->keyboard().wait_for_key();
            while (console->keyboard().key_waiting())
                typed += std::to_string(console->keyboard().read_key().code) + " ";
        }
        write_text(console->video(), 3, "TYPED " + typed);
        console->finish();
        report_bytes(report,
                     modes_kept && test_support::describe_modes(STDOUT_FILENO) == found ? "kept" : "changed");
        return 0;
    });
    // Four bytes are enough to tell the answers apart: "changed" would arrive as "chan".
    EXPECT_EQ(child.read_report(4), "kept");
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    // The raw bytes hold cursor movements as well as text, so they are replayed in a terminal of
    // 80 by 25 and the finished row is read from there.
    auto tmux = test_support::TmuxSession::replaying(child.output(), 80, 25);
    EXPECT_EQ(tmux.rows()[3], "TYPED 111 107 13");
}

// Output sent to a file while the keys come from the terminal: typed blind, the screen as text. The
// terminal's character set still decodes what is typed.
// Shows the keys it takes on the screen until Enter (or for a bounded time when they are not decoded as
// they should be), rings the bell and ends.
int show_typed_keys(int report) {
    auto console = platform::HostConsole::open();
    report_bytes(report, "R");
    std::vector<platform::KeyStroke> typed;
    const auto deadline = test_support::Clock::now() + std::chrono::seconds(5);
    while ((typed.size() < 2 || typed.back().code != '\r') && test_support::Clock::now() < deadline) {
        if (console->keyboard().key_waiting())
            typed.push_back(console->keyboard().read_key());
        else
            usleep(1000);
    }
    typed.resize(std::max<std::size_t>(typed.size(), 2));
    std::string shown =
        "SCANS " + std::to_string(typed[0].scan) + " " + std::to_string(typed[1].scan) + " CODES";
    for (std::size_t k = 2; k < typed.size(); ++k)
        shown += " " + std::to_string(typed[k].code);
    write_text(console->video(), 0, shown);
    console->timer().speaker_on(800);
    console->finish();
    return 0;
}

std::string read_to_end(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

constexpr const char* kKeysTyped = "\033[D\033[21~\xc3\xa9\r";
constexpr const char* kKeysShown = "SCANS 75 68 CODES 130 13"; // an e acute typed in UTF-8 is one key

// Keys from the terminal and the standard output elsewhere: the screen is drawn on the terminal, bell
// and all, and the standard output gets its plain text.
TEST(HostConsole, TerminalKeysWithPipedOutput) {
    int screen[2];
    ASSERT_EQ(pipe(screen), 0);
    PtyChild child({}, [&screen](int report) {
        dup2(screen[1], STDOUT_FILENO);
        close(screen[0]);
        close(screen[1]);
        return show_typed_keys(report);
    });
    close(screen[1]);
    ASSERT_EQ(child.read_report(1), "R");
    child.send(kKeysTyped);
    const std::string text = read_to_end(screen[0]);
    close(screen[0]);
    EXPECT_EQ(text, std::string(kKeysShown) + "\n");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
    auto tmux = test_support::TmuxSession::replaying(child.output(), 80, 25);
    EXPECT_EQ(tmux.rows()[0], kKeysShown);
    EXPECT_NE(child.output().find('\a'), std::string::npos) << "the bell rings where the screen is";
}

// Standard input is a terminal other than the controlling one: the screen goes to the terminal the
// keys come from, even when standard input was opened for reading only.
TEST(HostConsole, TerminalKeysFromAnotherTerminal) {
    int keys_master = -1;
    int keys_slave = -1;
    ASSERT_EQ(openpty(&keys_master, &keys_slave, nullptr, nullptr, nullptr), 0);
    const std::string keys_name = ttyname(keys_slave);
    int screen[2];
    ASSERT_EQ(pipe(screen), 0);
    PtyChild child({}, [&](int report) {
        const int read_only = open(keys_name.c_str(), O_RDONLY | O_NOCTTY);
        dup2(read_only, STDIN_FILENO);
        dup2(screen[1], STDOUT_FILENO);
        for (int fd : {read_only, keys_master, keys_slave, screen[0], screen[1]})
            close(fd);
        return show_typed_keys(report);
    });
    close(keys_slave);
    close(screen[1]);
    ASSERT_EQ(child.read_report(1), "R");
    ASSERT_EQ(write(keys_master, kKeysTyped, std::strlen(kKeysTyped)),
              static_cast<ssize_t>(std::strlen(kKeysTyped)));
    const std::string text = read_to_end(screen[0]);
    close(screen[0]);
    EXPECT_EQ(text, std::string(kKeysShown) + "\n");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
    std::string drawn;
    char buffer[4096];
    for (pollfd ready{keys_master, POLLIN, 0}; poll(&ready, 1, 200) > 0;) {
        const ssize_t n = read(keys_master, buffer, sizeof buffer);
        if (n <= 0) break;
        drawn.append(buffer, static_cast<std::size_t>(n));
    }
    close(keys_master);
    auto tmux = test_support::TmuxSession::replaying(drawn, 80, 25);
    EXPECT_EQ(tmux.rows()[0], kKeysShown);
    EXPECT_EQ(child.output().find(kKeysShown), std::string::npos) << "nothing on the controlling terminal";
}

// A program that leaves through exit() without finishing still leaves the terminal as it was.
TEST(HostConsole, ExitWithoutFinishingHandsTheTerminalBack) {
    PtyChild child({}, [](int report) -> int {
        report_bytes(report, test_support::describe_modes(STDIN_FILENO) + "\n");
        // release() gives up ownership, so no destructor closes the console and finish() is not
        // called either. The terminal has to be put back by what runs during exit().
        auto* console = platform::HostConsole::open().release();
        console->video().set_cursor_type(0x20, 0);
        console->present(true);
        std::exit(0);
    });
    const std::string found = child.read_report_line();
    ASSERT_EQ(WEXITSTATUS(child.wait()), 0);
    EXPECT_EQ(test_support::describe_modes(child.master()), found);
    const std::string& output = child.output();
    EXPECT_GT(output.rfind("\033[?12l\033[?25h"), output.rfind("\033[?25l")) << "the cursor is shown again";
}

// What the caller set up for each signal is put back; signals it ignores stay ignored meanwhile.
TEST(HostConsole, SignalDispositionsFoundArePutBack) {
    PtyChild child({}, [](int report) {
        signal(SIGINT, SIG_IGN);
        signal(SIGUSR1, SIG_IGN);
        struct sigaction handler {};
        handler.sa_handler = [](int) {};
        handler.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &handler, nullptr);
        const int handled[] = {SIGINT,  SIGTERM, SIGUSR1, SIGHUP,  SIGQUIT, SIGWINCH, SIGTSTP,  SIGPIPE,
                               SIGXFSZ, SIGALRM, SIGSEGV, SIGABRT, SIGSYS,  SIGUSR2,  SIGRTMIN, SIGRTMAX};
        const auto dispositions = [&handled] {
            std::vector<std::pair<void (*)(int), unsigned>> all;
            for (int signal_number : handled) {
                struct sigaction now {};
                sigaction(signal_number, nullptr, &now);
                // The C library marks every action it installs with its own return path; not ours.
                all.emplace_back(now.sa_handler, static_cast<unsigned>(now.sa_flags) & ~kLibraryFlag);
            }
            return all;
        };
        const auto found = dispositions();
        auto console = platform::HostConsole::open();
        const auto running = dispositions();
        console->finish();
        const auto after = dispositions();
        std::string result;
        if (running[0] != found[0]) result += "SIGINT taken; ";
        if (running[1] == found[1]) result += "SIGTERM not taken; ";
        if (running[2] != found[2]) result += "SIGUSR1 taken; ";
        for (std::size_t i = 3; i < found.size(); ++i)
            if (running[i] == found[i]) result += "signal " + std::to_string(handled[i]) + " not taken; ";
        for (std::size_t i = 0; i < found.size(); ++i)
            if (after[i] != found[i]) result += "signal " + std::to_string(handled[i]) + " changed; ";
        report_bytes(report, (result.empty() ? "as found" : result) + "\n");
        return 0;
    });
    EXPECT_EQ(child.read_report_line(), "as found");
    EXPECT_EQ(WEXITSTATUS(child.wait()), 0);
}

// The terminal going away while a key is awaited ends the program as a hang-up does, even when the
// hang-up signal itself is ignored.
TEST(HostConsole, TerminalGoneWhileAKeyIsAwaited) {
    PtyChild child({}, [](int report) -> int {
        no_core_files();
        // With the signal ignored, only the loss of the terminal itself can end the wait below.
        signal(SIGHUP, SIG_IGN);
        auto console = platform::HostConsole::open();
        report_bytes(report, "R");
        console->keyboard().wait_for_key();
        const int signal_number = platform::termination_requested();
        report_bytes(report, signal_number == SIGHUP ? "H" : "-");
        console->finish();
        // This must end the process by SIGHUP although that was ignored above, and it does not
        // return, which is why the lambda has no return statement.
        platform::end_by_signal(signal_number);
    });
    ASSERT_EQ(child.read_report(1), "R");
    child.hang_up();
    EXPECT_EQ(child.read_report(1), "H");
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

} // namespace
