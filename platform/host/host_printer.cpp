#include "platform/host/host_printer.h"

#include "platform/host/emergency.h"
#include "platform/host/host_report.h"
#include "platform/host/host_wait.h"
#include "platform/host/interrupted_calls.h"
#include "platform/host/quiet_write.h"
#include "platform/pc/error_line.h"
#include "platform/pc/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

constexpr std::uint16_t kPorts[] = {0x378, 0x278, 0x3BC};
static_assert(std::size(kPorts) == kPrinters, "a port address for each printer");
constexpr std::uint8_t kReady = printer_status::kSelected | printer_status::kNotBusy;

// Each directory of PATH in turn, an empty one meaning the current directory; a colon at the very
// end adds no directory.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string directory(rest.substr(0, colon));
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// "|program args..." split at blanks and tabs; empty when the setting names a file.
std::vector<std::string> program_words(const std::string& setting) {
    std::vector<std::string> words;
    if (setting.empty() || setting[0] != '|') return words;
    std::string word;
    for (char c : setting.substr(1)) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool present(const std::optional<std::string>& setting) {
    return setting && !setting->empty() && (setting->front() != '|' || !program_words(*setting).empty());
}

constexpr std::size_t kComplaintBytes = 4096; // the last of a program's standard error that is kept
constexpr int kPollMs = 20;                   // how often a wait for a program looks again

// Starts the program with its standard input from the pipe's read end, its output discarded and its
// standard error into the other pipe, so that nothing it says reaches the screen. It runs in a session
// of its own: its process group, which a termination stops as a whole, and no controlling terminal,
// so that it can neither take the terminal nor be stopped by it. Returns the child, or -1 with the
// reason in errno.
pid_t start_program(const std::vector<std::string>& words, int input, int errors) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    // The program starts with the signals as a freshly started one has them, whatever this program
    // has done with its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0) return child;
    errno = error;
    return -1;
}

void close_pipe(int ends[2]) {
    close(ends[0]);
    close(ends[1]);
}

// Waits a short while for the program's standard error (or only for the time, when it is closed).
void pause_for(int errors) {
    pollfd waiting{errors, POLLIN, 0};
    poll(&waiting, errors >= 0 ? 1 : 0, kPollMs);
}

std::string ending_of(int status) {
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

PrinterTable printers_from_environment() {
    PrinterTable table;
    for (int n = 1; n <= kPrinters; ++n) {
        const char* value = std::getenv(("TALVEN_LPT" + std::to_string(n)).c_str());
        if (value) table.setting[static_cast<std::size_t>(n - 1)] = value;
    }
    table.spooler_unless_set = !table.setting[0];
    return table;
}

HostPrinters::HostPrinters(PrinterTable printers, std::chrono::milliseconds stall_limit)
    : stall_limit_(stall_limit) {
    for (std::size_t i = 0; i < printers_.size(); ++i)
        printers_[i].setting = printers.setting[i];
    printers_[0].spooler_unless_set = printers.spooler_unless_set;
}

HostPrinters::~HostPrinters() {
    finish();
}

// Every use of a printer asks for its port first, so the spooler is looked for here, once.
std::uint16_t HostPrinters::port_address(int printer) {
    if (printer < 0 || printer >= kPrinters) return 0;
    Printer& wanted = printers_[static_cast<std::size_t>(printer)];
    if (wanted.spooler_unless_set) {
        wanted.spooler_unless_set = false;
        if (!wanted.setting && on_path("lp")) wanted.setting = "|lp";
    }
    if (!present(wanted.setting) && wanted.setting && !wanted.setting->empty())
        set_failure_cause("TALVEN_LPT" + std::to_string(printer + 1) + "=" +
                          shown_on_error_stream(*wanted.setting) + " names no printer program");
    return present(wanted.setting) ? kPorts[printer] : 0;
}

std::uint8_t HostPrinters::initialise(int printer) {
    return port_address(printer) ? kReady : printer_status::kIoError;
}

bool HostPrinters::connect(Printer& printer) {
    if (printer.fd >= 0) return true;
    const std::vector<std::string> words = program_words(*printer.setting);
    if (words.empty()) {
        // Not blocking: a FIFO without a reader is an error at once, not a hang.
        printer.fd =
            open(printer.setting->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (printer.fd < 0) {
            const int cause = errno;
            // A device with nothing behind it, or a socket, is refused the same way as a FIFO with no reader.
            struct stat named {};
            const bool fifo =
                cause == ENXIO && stat(printer.setting->c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
            set_failure_cause(
                "the printer file " + shown_on_error_stream(*printer.setting) +
                " cannot be opened: " + (fifo ? "no program reads the FIFO" : std::strerror(cause)));
        }
        return printer.fd >= 0;
    }
    const auto refused = [&words] {
        set_failure_cause("the printer program " + shown_on_error_stream(words[0]) +
                          " cannot be started: " + std::strerror(errno));
        return false;
    };
    int ends[2], complaints[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return refused();
    if (pipe2(complaints, O_CLOEXEC) != 0) {
        const int error = errno;
        close_pipe(ends);
        errno = error;
        return refused();
    }
    // A fault stops the group from its handler: one taken between the start and the listing would
    // leave the program running.
    {
        const SignalsHeld held;
        printer.child = start_program(words, ends[0], complaints[1]);
        if (printer.child > 0) add_emergency_group(printer.child);
    }
    close(ends[0]);
    close(complaints[1]);
    if (printer.child < 0) {
        const int error = errno;
        close(ends[1]);
        close(complaints[0]);
        errno = error;
        return refused();
    }
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    fcntl(complaints[0], F_SETFL, fcntl(complaints[0], F_GETFL) | O_NONBLOCK);
    printer.fd = ends[1];
    printer.errors = complaints[0];
    printer.complaint.clear();
    printer.failure.clear();
    printer.refused = false;
    return true;
}

void HostPrinters::take_complaint(Printer& printer) {
    char buffer[1024];
    while (printer.errors >= 0) {
        const ssize_t n = retry_after_signal([&] { return read(printer.errors, buffer, sizeof buffer); });
        if (n < 0) return; // nothing more for now
        if (n == 0) {
            close(printer.errors);
            printer.errors = -1;
            return;
        }
        printer.complaint.append(buffer, static_cast<std::size_t>(n));
        if (printer.complaint.size() > kComplaintBytes)
            printer.complaint.erase(0, printer.complaint.size() - kComplaintBytes);
    }
}

std::uint8_t HostPrinters::print_char(int printer, std::uint8_t byte) {
    if (!port_address(printer)) return printer_status::kIoError;
    Printer& target = printers_[static_cast<std::size_t>(printer)];
    if (!connect(target)) return printer_status::kIoError;
    const std::uint8_t answer = send(target, byte);
    if (answer != kReady) target.refused = true;
    return answer;
}

std::uint8_t HostPrinters::send(Printer& target, std::uint8_t byte) {
    const auto deadline = std::chrono::steady_clock::now() + stall_limit_;
    for (;;) {
        const ssize_t written = write_quietly(target.fd, &byte, 1);
        if (written == 1) return kReady;
        if (written < 0 && errno != EINTR && errno != EAGAIN) {
            target.failure = errno == EPIPE ? "stopped reading with bytes unread" : std::strerror(errno);
            return printer_status::kIoError;
        }
        // A printer that keeps the program waiting does not keep it from ending.
        if (termination_pending()) return printer_status::kIoError;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            target.failure = "stopped taking bytes";
            return printer_status::kTimeOut;
        }
        refresh_while_busy();
        pollfd waiting[2] = {{target.fd, POLLOUT, 0}, {target.errors, POLLIN, 0}};
        poll(waiting, target.errors >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        take_complaint(target);
    }
}

// Until the pipe to the program is empty: every byte taken. The stall limit runs from the last byte
// the program took.
std::uint8_t HostPrinters::wait_until_taken(Printer& printer) {
    int last_unread = -1;
    auto deadline = std::chrono::steady_clock::now() + stall_limit_;
    refresh_while_busy();
    for (;;) {
        int unread = 0;
        if (ioctl(printer.fd, FIONREAD, &unread) != 0 || unread == 0) return kReady;
        const auto now = std::chrono::steady_clock::now();
        if (unread != last_unread) {
            last_unread = unread;
            deadline = now + stall_limit_;
        }
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(printer.child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == printer.child) {
            printer.failure = "ended with " + std::to_string(unread) + " bytes unread";
            return printer_status::kIoError;
        }
        if (now >= deadline) {
            printer.failure = "stopped taking bytes";
            return printer_status::kTimeOut;
        }
        if (termination_pending()) return printer_status::kIoError;
        pause_for(printer.errors);
        take_complaint(printer);
        refresh_while_busy();
    }
}

// Reaps the program; a termination signal stops its group and leaves it.
std::uint8_t HostPrinters::wait_for_end(Printer& printer) {
    for (;;) {
        int status = 0;
        const pid_t reaped = retry_after_signal([&] { return waitpid(printer.child, &status, WNOHANG); });
        if (reaped == printer.child) {
            remove_emergency_group(printer.child);
            printer.child = -1;
            take_complaint(printer);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kReady;
            if (printer.failure.empty()) printer.failure = ending_of(status);
            return printer_status::kIoError;
        }
        if (reaped < 0 && errno != EINTR) {
            remove_emergency_group(printer.child);
            printer.child = -1;
            return printer_status::kIoError;
        }
        if (termination_pending()) {
            stop_program_group(printer.child);
            return printer_status::kIoError;
        }
        pause_for(printer.errors);
        take_complaint(printer);
        refresh_while_busy();
    }
}

std::uint8_t HostPrinters::close_printer(int printer) {
    if (printer < 0 || printer >= kPrinters) return kReady;
    Printer& target = printers_[static_cast<std::size_t>(printer)];
    if (target.fd < 0) return kReady;
    // After a byte that failed there is nothing to wait for: the program has failed.
    std::uint8_t status = target.refused     ? printer_status::kIoError
                          : target.child > 0 ? wait_until_taken(target)
                                             : kReady;
    if (close(target.fd) != 0 && target.child <= 0) status = printer_status::kIoError;
    target.fd = -1;
    if (target.child > 0) {
        // A program that will not take its bytes is told to end, and then waited for.
        if (status != kReady && !termination_pending()) stop_program_group(target.child);
        const std::uint8_t ended = wait_for_end(target);
        if (status == kReady) status = ended;
    }
    if (status != kReady && !termination_pending()) report_failure(target);
    if (target.errors >= 0) close(target.errors);
    target.errors = -1;
    // A failure already answered for a byte is not answered again.
    return target.refused ? kReady : status;
}

// How a printer program failed and the last of what it said, for after the terminal is handed back.
void HostPrinters::report_failure(Printer& printer) {
    const std::vector<std::string> words = program_words(*printer.setting);
    if (words.empty()) return; // a file: the job's failure says it all
    std::string report = "the printer program " + shown_on_error_stream(words[0]) + " " +
                         (printer.failure.empty() ? std::string("failed") : printer.failure);
    while (!printer.complaint.empty() && printer.complaint.back() == '\n')
        printer.complaint.pop_back();
    if (!printer.complaint.empty()) report += ":\n" + printer.complaint;
    set_failure_cause(report);
}

void HostPrinters::finish() {
    for (int printer = 0; printer < kPrinters; ++printer)
        close_printer(printer);
}

void HostPrinters::abandon() {
    for (Printer& printer : printers_) {
        if (printer.fd >= 0) close(printer.fd);
        if (printer.errors >= 0) close(printer.errors);
        printer.fd = printer.errors = -1;
        if (printer.child > 0) {
            stop_program_group(printer.child);
            remove_emergency_group(printer.child);
            int status;
            waitpid(printer.child, &status, WNOHANG);
        }
        printer.child = -1;
    }
}

} // namespace platform
