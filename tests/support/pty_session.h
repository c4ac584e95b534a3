// Test helpers for the host console: a child process on a pseudo-terminal of its own, with every byte
// it sends captured (TmuxSession::replaying shows the screen they leave), and the terminal's modes as text.
#pragma once

#include "tests/support/fresh_start.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace test_support {

using Clock = std::chrono::steady_clock;

// The child: body runs in a forked process whose stdin, stdout and stderr are the slave side of a new
// pseudo-terminal; what body returns is the child's exit status. report is a pipe to the parent.
class PtyChild {
  public:
    struct Options {
        int rows = 25;
        int columns = 80;
        const char* term = "xterm-256color";
        const char* locale = "C.UTF-8";
    };

    PtyChild(Options options, std::function<int(int report)> body) {
        int report[2];
        if (pipe(report) != 0) std::abort();
        winsize size{};
        size.ws_row = static_cast<unsigned short>(options.rows);
        size.ws_col = static_cast<unsigned short>(options.columns);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::close(report[0]);
            start_afresh();
            setenv("TERM", options.term, 1);
            setenv("LC_ALL", options.locale, 1);
            unsetenv("ESCDELAY"); // the developer's own escape delay changes the keys' timing
            std::_Exit(body(report[1]));
        }
        ::close(report[1]);
        report_ = report[0];
    }

    ~PtyChild() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        ::close(report_);
    }

    pid_t pid() const { return pid_; }

    // Closes the terminal's other side, as when the window of a terminal is closed.
    void hang_up() {
        ::close(master_);
        master_ = -1;
    }
    int master() const { return master_; }
    const std::string& output() const { return output_; }

    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads output until it holds text (from offset on), the child closes the terminal, or time runs out.
    bool read_output_until(std::string_view text, std::size_t from = 0, int timeout_ms = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output_.find(text, from) == std::string::npos) {
            if (!read_some(deadline)) return false;
        }
        return true;
    }

    // The next n bytes the child reports, or fewer when it stops reporting in time.
    std::string read_report(std::size_t n, int timeout_ms = 5000) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < n) {
            pollfd fds[2] = {{report_, POLLIN, 0}, {master_, POLLIN, 0}};
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || poll(fds, 2, left) <= 0) break;
            // Output is taken as it comes, so that the child never blocks on a full terminal.
            if (fds[1].revents & POLLIN) drain_output();
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buffer[256];
                const ssize_t r = read(report_, buffer, std::min(sizeof buffer, n - got.size()));
                if (r <= 0) break;
                got.append(buffer, static_cast<std::size_t>(r));
            }
        }
        return got;
    }

    // The next line the child reports, without its line end.
    std::string read_report_line(int timeout_ms = 5000) {
        std::string line;
        for (std::string c = read_report(1, timeout_ms); c.size() == 1 && c != "\n";
             c = read_report(1, timeout_ms))
            line += c;
        return line;
    }

    // Waits for the child to end, taking all its output; the wait status.
    int wait() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (master_ >= 0 && read_some(deadline)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

  private:
    void drain_output() {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
    }

    // False once the child has closed the terminal (the master reads EIO) or at the deadline.
    bool read_some(Clock::time_point deadline) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd fds{master_, POLLIN, 0};
        if (poll(&fds, 1, left) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int report_ = -1;
    bool reaped_ = false;
    std::string output_;
};

inline void report_bytes(int report, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(report, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The modes of a terminal as a comparable text of its flags and control characters.
inline std::string describe_modes(const termios& modes) {
    std::string text = std::to_string(modes.c_iflag) + " " + std::to_string(modes.c_oflag) + " " +
                       std::to_string(modes.c_cflag) + " " + std::to_string(modes.c_lflag) + " cc";
    for (cc_t c : modes.c_cc)
        text += " " + std::to_string(c);
    text += " speed " + std::to_string(cfgetispeed(&modes)) + " " + std::to_string(cfgetospeed(&modes));
    return text;
}

inline std::string describe_modes(int fd) {
    termios modes{};
    if (tcgetattr(fd, &modes) != 0) return "no terminal";
    return describe_modes(modes);
}

} // namespace test_support
