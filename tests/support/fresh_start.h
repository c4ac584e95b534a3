// What every process the tests start begins with, however the test binary itself was started: each
// signal at its default disposition and none blocked (a background job of a shell without job control
// comes with SIGINT and SIGQUIT ignored, and a child keeps that), and none of the program's own
// TALVEN_ settings that the developer's environment may hold.
#pragma once

#include <algorithm>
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

// The environment a fresh start gives a program, with the extra settings ("NAME=value") in place of
// any of the same name: made before a fork, so that a child of a process with threads of its own
// takes nothing but its signals afresh (reset_signals) and allocates nothing before it starts the
// program.
inline std::vector<std::string> fresh_environment(const std::vector<std::string>& extra) {
    const auto name_of = [](std::string_view setting) { return setting.substr(0, setting.find('=')); };
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = name_of(*entry);
        const bool replaced = std::any_of(
            extra.begin(), extra.end(), [&](const std::string& setting) { return name_of(setting) == name; });
        if (!replaced && (!name.starts_with("TALVEN_") || test_setting(name))) settings.emplace_back(*entry);
    }
    settings.insert(settings.end(), extra.begin(), extra.end());
    return settings;
}

// The array execve takes: the settings' strings, then a null pointer.
inline std::vector<char*> environment_array(std::vector<std::string>& settings) {
    std::vector<char*> array;
    for (std::string& setting : settings)
        array.push_back(setting.data());
    array.push_back(nullptr);
    return array;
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
