// Runs the built program as a user would from a pipe: in a directory of the test's own, with the given
// bytes on standard input and extra environment settings (the only TALVEN_ settings it sees),
// collecting standard output and how it ended.
#pragma once

#include "tests/models/temp_dir.h"
#include "tests/support/fresh_start.h"
#include "tests/support/text_forms.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_support {

struct ProgramRun {
    int exit_status = -1; // -1 when ended by a signal
    int signal = 0;
    std::string output;
    std::string error;                           // what it wrote to standard error
    std::chrono::microseconds processor_time{0}; // user and system, steadier than the wall clock
};

// Starts the program; `on_start` (if given) gets its process id while it runs, `in_child` (if given)
// runs in the child just before the program starts (to set a limit, or to become another user).
inline ProgramRun run_program(const std::filesystem::path& directory, const std::string& input,
                              const std::vector<std::string>& environment = {},
                              const std::function<void(pid_t)>& on_start = nullptr,
                              const std::function<void()>& in_child = nullptr) {
    // Other threads of the test may hold the allocator's or the environment's lock at the fork: the
    // child takes neither before the program starts (in_child aside).
    std::vector<std::string> settings = fresh_environment(environment);
    const std::vector<char*> environment_of_program = environment_array(settings);
    char* const arguments[] = {const_cast<char*>(TALVEN_BINARY), nullptr};
    int in_pipe[2], out_pipe[2], error_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(error_pipe) != 0) return {};
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(error_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], error_pipe[0], error_pipe[1]})
            close(fd);
        if (chdir(directory.c_str()) != 0) _exit(126);
        reset_signals();
        if (in_child) in_child();
        // A test that is stopped (a timeout) takes the program with it, rather than leave it running;
        // set after in_child, since a change of user clears it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(125);
        execve(TALVEN_BINARY, arguments, environment_of_program.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(error_pipe[1]);
    std::string error;
    std::thread error_reader([fd = error_pipe[0], &error] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            error.append(buffer, static_cast<std::size_t>(n));
        close(fd);
    });
    std::thread feeder([fd = in_pipe[1], &input] {
        signal(SIGPIPE, SIG_IGN);
        std::size_t sent = 0;
        while (sent < input.size()) {
            const ssize_t n = write(fd, input.data() + sent, input.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    if (on_start) on_start(child);
    ProgramRun run;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(n));
    close(out_pipe[0]);
    feeder.join();
    error_reader.join();
    run.error = error;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.processor_time = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// The descriptor on which the process holds a file in the directory open for writing (its output,
// named or unnamed), or -1 when it holds none.
inline int output_descriptor(pid_t pid, const std::filesystem::path& directory) {
    const std::string inside = std::filesystem::weakly_canonical(directory).string() + "/";
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", gone)) {
        std::error_code unreadable;
        const std::string file = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (unreadable || file.compare(0, inside.size(), inside) != 0) continue;
        std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
        std::string word, flags;
        while (info >> word && word != "flags:") {
        }
        if (!(info >> flags)) continue;
        if ((std::stoul(flags, nullptr, 8) & O_ACCMODE) != O_RDONLY)
            return std::stoi(entry.path().filename());
    }
    return -1;
}

// Whether the process has ended (or is a zombie not yet waited for).
inline bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
}

// Waits, up to the limit, until the process holds its output in the directory open: how a test knows
// that the job has created its output, whose temporary may have no name. The descriptor, or -1 when
// the process ended first.
inline int wait_for_output(pid_t pid, const std::filesystem::path& directory,
                           std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        if (const int fd = output_descriptor(pid, directory); fd >= 0) return fd;
        if (process_ended(pid)) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    return -1;
}

// What a disk output file holds for these lines: each line with CR LF, the end mark 0x1A, and the rest
// of the last 128-byte record as the record buffer still held it (zeros in the first record).
inline std::string disk_file_bytes(const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& line : lines)
        data += line + "\r\n";
    data.push_back('\x1a');
    std::string file;
    std::string buffer(128, '\0');
    std::size_t fill = 0;
    for (char c : data) {
        if (fill == 128) {
            file += buffer;
            fill = 0;
        }
        buffer[fill++] = c;
    }
    return file + buffer;
}

// What the program writes for random_entries(n, length, seed): the same lines sorted.
inline std::string sorted_output(int n, int length, unsigned seed = 1) {
    std::string input = random_entries(n, length, seed);
    input.pop_back();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < input.size(); at = input.find('\n', at) + 1)
        lines.push_back(input.substr(at, input.find('\r', at) - at));
    std::sort(lines.begin(), lines.end());
    return disk_file_bytes(lines);
}

} // namespace test_support
