// What every process the tests start begins with, however the test binary itself was started: each
// signal at its default disposition and none blocked (a background job of a shell without job control
// comes with SIGINT and SIGQUIT ignored, and a child keeps that), and none of the program's own
// TALVEN_ settings that the developer's environment may hold.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace test_support {

// The settings the tests themselves read, which the program never does.
inline bool test_setting(std::string_view name) {
    return name.starts_with("TALVEN_SOAK_");
}

// Removes every TALVEN_ setting but the tests' own.
inline void clear_program_settings() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view setting = *entry;
        const std::string_view name = setting.substr(0, setting.find('='));
        if (name.starts_with("TALVEN_") && !test_setting(name)) names.emplace_back(name);
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
}

inline void reset_signals() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) std::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// For a child, before it runs the program (or the code under test) and adds its own settings.
inline void start_afresh() {
    reset_signals();
    clear_program_settings();
}

// The same for a shell script that starts the program: a command that removes the settings there,
// as the shell was given them by whoever started it.
inline std::string clear_program_settings_command() {
    return "unset $(env | sed -n 's/^\\(TALVEN_[A-Za-z0-9_]*\\)=.*/\\1/p' | grep -v '^TALVEN_SOAK_');";
}

} // namespace test_support
