// The terminfo library is linked as any other library: every shared library a run on a terminal loads
// is one the linker's records name, so that ldd and the package's dependencies see it; the terminfo
// library the build found is among them, and no other library of the curses family is.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using test_support::read_file;
using test_support::run_command;
using test_support::shell_quote;
using test_support::TempDir;
using test_support::TmuxSession;

std::string canonical(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path found = std::filesystem::canonical(path, failed);
    return failed ? path : found.string();
}

// The shared libraries ldd finds for the program, the dynamic loader's own included.
std::set<std::string> libraries_named_by_the_linker(const std::string& program) {
    std::set<std::string> libraries;
    const std::regex library(R"((?:=> )?(/\S+) \(0x)");
    std::istringstream ldd(run_command("ldd " + shell_quote(program)));
    for (std::string line; std::getline(ldd, line);) {
        std::smatch found;
        if (std::regex_search(line, found, library)) libraries.insert(canonical(found[1].str()));
    }
    return libraries;
}

// The shared libraries mapped into a running process.
std::set<std::string> libraries_loaded_by(int pid) {
    std::set<std::string> libraries;
    std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            libraries.insert(canonical(line.substr(path)));
    }
    return libraries;
}

// The terminfo library is its own (tinfo) on most systems and part of the curses library (ncursesw,
// ncurses) on others: the build names the file it found.
bool of_the_curses_family(const std::string& library) {
    const std::string name = std::filesystem::path(library).filename().string();
    return name.rfind("libtinfo", 0) == 0 || name.rfind("libncurses", 0) == 0;
}

TEST(LinkedLibraries, EveryLibraryATerminalRunLoadsIsNamedByTheLinker) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v ldd >/dev/null 2>&1") != 0) GTEST_SKIP() << "ldd is not installed";
    const std::set<std::string> linked = libraries_named_by_the_linker(TALVEN_BINARY);
    const std::string terminfo = canonical(TALVEN_TERMINFO_LIBRARY);
    EXPECT_EQ(linked.count(terminfo), 1u) << "the terminfo library found, " << terminfo << ", is not linked";
    for (const std::string& library : linked) {
        if (of_the_curses_family(library)) {
            EXPECT_EQ(library, terminfo) << "a curses library beside the terminfo library found";
        }
    }
    TempDir dir;
    TmuxSession session(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(session.wait_for_text("-->")) << session.screen();
    const std::set<std::string> loaded = libraries_loaded_by(session.program_pid());
    EXPECT_FALSE(loaded.empty());
    for (const std::string& library : loaded)
        EXPECT_EQ(linked.count(library), 1u) << library << " is loaded, and not named by the linker";
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
    EXPECT_TRUE(session.terminal_restored());
}

} // namespace
