#include "platform/host_printer.h"

#include "platform/quiet_write.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

constexpr std::uint16_t kPorts[3] = {0x378, 0x278, 0x3BC};
constexpr std::uint8_t kReady = printer_status::Selected | printer_status::NotBusy;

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

// Starts the program with its standard input from the pipe's read end and its output discarded, so
// that nothing it says reaches the screen. Returns the child, or -1.
pid_t start_program(const std::vector<std::string>& words, int input) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The program starts with the signals as a freshly started one has them, whatever this program
    // has done with its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

} // namespace

PrinterTable printers_from_environment() {
    PrinterTable table;
    for (int n = 1; n <= 3; ++n) {
        const char* value = std::getenv(("TALVEN_LPT" + std::to_string(n)).c_str());
        if (value) table.setting[static_cast<std::size_t>(n - 1)] = value;
    }
    if (!table.setting[0] && on_path("lp")) table.setting[0] = "|lp";
    return table;
}

HostPrinters::HostPrinters(PrinterTable printers, std::chrono::milliseconds stall_limit)
    : stall_limit_(stall_limit) {
    for (std::size_t i = 0; i < printers_.size(); ++i)
        printers_[i].setting = printers.setting[i];
}

HostPrinters::~HostPrinters() {
    finish();
}

std::uint16_t HostPrinters::port_address(int printer) {
    if (printer < 0 || printer > 2) return 0;
    return present(printers_[static_cast<std::size_t>(printer)].setting) ? kPorts[printer] : 0;
}

std::uint8_t HostPrinters::initialise(int printer) {
    return port_address(printer) ? kReady : printer_status::IoError;
}

bool HostPrinters::connect(Printer& printer) {
    if (printer.fd >= 0) return true;
    const std::vector<std::string> words = program_words(*printer.setting);
    if (words.empty()) {
        // Not blocking: a FIFO without a reader is an error at once, not a hang.
        printer.fd =
            open(printer.setting->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        return printer.fd >= 0;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    printer.child = start_program(words, ends[0]);
    close(ends[0]);
    if (printer.child < 0) {
        close(ends[1]);
        return false;
    }
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    printer.fd = ends[1];
    return true;
}

std::uint8_t HostPrinters::print_char(int printer, std::uint8_t byte) {
    if (!port_address(printer)) return printer_status::IoError;
    Printer& target = printers_[static_cast<std::size_t>(printer)];
    if (!connect(target)) return printer_status::IoError;
    const auto deadline = std::chrono::steady_clock::now() + stall_limit_;
    for (;;) {
        const ssize_t written = write_quietly(target.fd, &byte, 1);
        if (written == 1) return kReady;
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return printer_status::IoError;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return printer_status::TimeOut;
        pollfd waiting{target.fd, POLLOUT, 0};
        poll(&waiting, 1, static_cast<int>(left.count()));
    }
}

void HostPrinters::finish() {
    for (Printer& printer : printers_) {
        if (printer.fd >= 0) close(printer.fd);
        printer.fd = -1;
        if (printer.child > 0) {
            int status;
            while (waitpid(printer.child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        printer.child = -1;
    }
}

} // namespace platform
