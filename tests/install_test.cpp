// What `cmake --install` puts under a prefix: the program that runs, its manual page, its documents.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::read_file;
using test_support::run_command;
using test_support::shell_quote;
using test_support::TempDir;

const std::filesystem::path kSource = TALVEN_SOURCE_DIR;
const std::string kBuild = TALVEN_BUILD_DIR;

std::string version_of(const std::filesystem::path& program) {
    return run_command(shell_quote(program.string()) + " --version");
}

TEST(Install, PutsTheProgramItsManualAndItsDocumentsUnderThePrefix) {
    TempDir prefix;
    const std::string log =
        run_command(std::string(TALVEN_CMAKE_COMMAND) + " --install " + shell_quote(kBuild) + " --prefix " +
                    shell_quote(prefix.path().string()) + " 2>&1; echo status $?");
    ASSERT_NE(log.find("status 0"), std::string::npos) << log;
    EXPECT_EQ(version_of(prefix / "bin/talven-sort"), std::string("talven-sort ") + TALVEN_VERSION + "\n");
    EXPECT_EQ(read_file(prefix / "share/man/man1/talven-sort.1"), read_file(kBuild + "/talven-sort.1"));
    EXPECT_EQ(read_file(prefix / "share/doc/talven-sort/README.md"), read_file(kSource / "README.md"));
    EXPECT_EQ(read_file(prefix / "share/doc/talven-sort/copyright"), read_file(kSource / "doc/copyright"));
}

} // namespace
