// A real terminal for end-to-end tests: a detached tmux session of 80x25 running the built program in
// a directory of the test's own, with keys sent and the pane read back. The script around the program
// records the terminal settings before and after it and its exit status. A session can also replay
// bytes captured from a terminal, to show the screen they leave.
#pragma once

#include "tests/models/temp_dir.h"
#include "tests/support/fresh_start.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_support {

inline std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

// Whether tmux can be run here; tests that need it skip without it.
inline bool tmux_available() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// The names a tmux run leaves beside a test's own files, sorted with them.
inline std::vector<std::string> with_tmux_files(std::vector<std::string> names) {
    names.insert(names.end(), {".status", ".stty-after", ".stty-before"});
    std::sort(names.begin(), names.end());
    return names;
}

// The rows of the title screen at the first prompt, in a terminal of the given height (the credit on
// row 23 only where the terminal has it).
inline std::vector<std::string> title_screen(int height = 25) {
    std::vector<std::string> rows(static_cast<std::size_t>(height));
    rows[0] = std::string(34, ' ') + "TALVEN SORT";
    rows[1] = std::string(34, ' ') + "-----------";
    rows[2] = "5000 entry limit.";
    rows[4] = "Enter input file name... -->";
    if (height > 22) rows[22] = "Puts the entries of a text file in ascending order of their bytes.";
    return rows;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TmuxSession {
  public:
    // Shell text that the pane's script runs where it would run the program alone: the program under
    // job control, as a session leader, with a limit.
    struct Command {
        std::string text;
    };

    // environment: extra "NAME=value" words put before the program.
    TmuxSession(const std::filesystem::path& directory, const std::string& program,
                const std::string& environment = "", int width = 80, int height = 25)
        : TmuxSession(directory, Command{environment + " " + shell_quote(program)}, width, height) {}
    // The exit status and the settings after are those that the command leaves.
    TmuxSession(const std::filesystem::path& directory, const Command& command, int width = 80,
                int height = 25)
        : directory_(directory), socket_("talven-test-" + std::to_string(getpid())),
          name_("s" + std::to_string(counter()++)) {
        // The developer's own escape delay would change the keys' timing.
        start(clear_program_settings_command() + " cd " + shell_quote(directory.string()) +
                  " && unset ESCDELAY && stty -g > .stty-before && " + command.text +
                  "; echo $? > .status.tmp; stty -g > .stty-after; mv .status.tmp .status; exec sleep 3600",
              width, height);
    }
    ~TmuxSession() { run_command(tmux() + " kill-session -t " + name_ + " 2>/dev/null"); }
    // One owner kills the session.
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // A pane that has been sent these bytes, as a program sent them to its terminal, and then holds
    // still: it shows what a terminal of this size shows after them.
    static TmuxSession replaying(const std::string& bytes, int width = 80, int height = 25) {
        return TmuxSession(bytes, width, height);
    }

    void type(const std::string& text) {
        run_command(tmux() + " send-keys -t " + name_ + " -l " + shell_quote(text));
    }
    void key(const std::string& key_name) { run_command(tmux() + " send-keys -t " + name_ + " " + key_name); }
    // Pastes the bytes into the pane as a terminal's paste does, however many they are.
    void paste(const std::string& bytes) {
        const std::filesystem::path file = directory_ / ".paste";
        std::ofstream(file, std::ios::binary) << bytes;
        run_command(tmux() + " load-buffer -b paste " + shell_quote(file.string()) + " && " + tmux() +
                    " paste-buffer -d -b paste -t " + name_);
        std::filesystem::remove(file);
    }
    // Gives the window a new size, as a user who drags its corner; the program is told by SIGWINCH.
    void resize(int width, int height) {
        run_command(tmux() + " resize-window -t " + name_ + " -x " + std::to_string(width) + " -y " +
                    std::to_string(height));
    }
    // Waits for the prompt, then types the answer and Enter; false when the prompt never came.
    bool answer(const std::string& prompt, const std::string& text) {
        if (!wait_for_text(prompt)) return false;
        type(text);
        key("Enter");
        return true;
    }

    // The pane's rows as text, trailing blanks removed.
    std::string screen() { return run_command(tmux() + " capture-pane -p -t " + name_); }
    // The pane with its attributes as escape sequences.
    std::string screen_with_attributes() { return run_command(tmux() + " capture-pane -p -e -t " + name_); }
    // The pane's rows, as many as it has, trailing blanks removed; with attributes as escape sequences.
    std::vector<std::string> rows(bool attributes = false) {
        std::istringstream lines(attributes ? screen_with_attributes() : screen());
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
        return all;
    }
    std::string row(int row_from_1) {
        std::istringstream lines(screen());
        std::string line;
        for (int r = 1; std::getline(lines, line); ++r) {
            if (r == row_from_1) return line;
        }
        return "";
    }
    std::pair<int, int> cursor() {
        const std::string out =
            run_command(tmux() + " display-message -p -t " + name_ + " '#{cursor_y} #{cursor_x}'");
        int y = -1, x = -1;
        std::sscanf(out.c_str(), "%d %d", &y, &x);
        return {y + 1, x + 1};
    }
    // A value of the pane's state by its tmux format name, such as "keypad_flag".
    std::string pane_format(const std::string& name) {
        std::string value = run_command(tmux() + " display-message -p -t " + name_ + " '#{" + name + "}'");
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    // Whether the terminal shows its cursor (a program that hid it and ended gave it back).
    bool cursor_visible() { return pane_format("cursor_flag") == "1"; }
    int pane_pid() {
        return std::stoi("0" + run_command(tmux() + " display-message -p -t " + name_ + " '#{pane_pid}'"));
    }
    // The program's own process, the child of the pane's script, found once it runs (0 if none): a
    // signal sent to it straight from the test arrives within microseconds, with no command started.
    int program_pid() {
        const std::string pane = std::to_string(pane_pid());
        std::ifstream children("/proc/" + pane + "/task/" + pane + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    bool wait_for(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    }
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_for([&] { return screen().find(text) != std::string::npos; }, limit);
    }
    // Waits for the program to end; -1 when it has not.
    int exit_status(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (!wait_for([&] { return std::filesystem::exists(directory_ / ".status"); }, limit)) return -1;
        return std::stoi(read_file(directory_ / ".status"));
    }
    bool terminal_restored() {
        return read_file(directory_ / ".stty-before") == read_file(directory_ / ".stty-after") &&
               !read_file(directory_ / ".stty-before").empty();
    }

  private:
    TmuxSession(const std::string& bytes, int width, int height)
        : own_directory_(std::make_unique<TempDir>()), directory_(own_directory_->path()),
          socket_("talven-test-" + std::to_string(getpid())), name_("s" + std::to_string(counter()++)) {
        own_directory_->write("replayed", bytes);
        // The pane signals once every byte is out; the wait is bounded in case the pane never starts.
        const std::string played = name_ + "-played";
        start("cd " + shell_quote(directory_.string()) + " && cat replayed; " + tmux() + " wait-for -S " +
                  played + "; exec sleep 3600",
              width, height);
        run_command("timeout 20 " + tmux() + " wait-for " + played);
    }

    // A server that is shutting down (its last session was just killed) can refuse the new session:
    // it is asked again of the next server.
    void start(const std::string& script, int width, int height) {
        for (int tries = 0; tries < 5; ++tries) {
            run_command(tmux() + " new-session -d -s " + name_ + " -x " + std::to_string(width) + " -y " +
                        std::to_string(height) + " " + shell_quote("sh -c " + shell_quote(script)) +
                        " 2>/dev/null");
            if (std::system((tmux() + " has-session -t " + name_ + " 2>/dev/null").c_str()) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }

    std::unique_ptr<TempDir> own_directory_; // only a replaying session has one
    std::filesystem::path directory_;
    std::string socket_;
    std::string name_;
};

} // namespace test_support
