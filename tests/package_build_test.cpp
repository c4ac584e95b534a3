// The Debian package as a packager makes it from the sources (a Release build without the tests and
// the benchmarks, then CPack): the same bytes from two folders, a program hardened as the
// distribution hardens its own, and nothing for lintian to report. The package is made in a folder of
// this build kept between runs (the tests of this suite share it under one lock) and, once, in a
// fresh folder of another name.
#include "tests/support/tmux_session.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

namespace {

using test_support::run_command;
using test_support::shell_quote;
using test_support::TempDir;

const std::filesystem::path kSource = TALVEN_SOURCE_DIR;
const std::filesystem::path kKeptFolder = std::filesystem::path(TALVEN_BUILD_DIR) / "package-build";

bool has(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Configures, builds and packages the sources in `folder` under `umask`, with none of a developer's
// flags or dates; returns the package, or an empty path after a failure with its log.
std::filesystem::path make_package(const std::filesystem::path& folder, const std::string& umask) {
    const std::string tools = "env -u SOURCE_DATE_EPOCH -u CXXFLAGS -u CPPFLAGS -u LDFLAGS ";
    const std::string quoted = shell_quote(folder.string());
    const std::string script = "umask " + umask + " && " + tools + shell_quote(TALVEN_CMAKE_COMMAND) +
                               " -S " + shell_quote(kSource.string()) + " -B " + quoted +
                               " -DCMAKE_BUILD_TYPE=Release -DTALVEN_TESTS=OFF -DTALVEN_BENCH=OFF && " +
                               tools + shell_quote(TALVEN_CMAKE_COMMAND) + " --build " + quoted +
                               " -j4 --target talven-sort && cd " + quoted + " && " + tools +
                               shell_quote(TALVEN_CPACK_COMMAND) + " -G DEB";
    const std::string log = run_command("sh -c " + shell_quote(script) + " 2>&1; echo status $?");
    std::string architecture = run_command("dpkg --print-architecture");
    architecture = architecture.substr(0, architecture.find('\n'));
    const auto deb = folder / (std::string("talven-sort_") + TALVEN_VERSION + "_" + architecture + ".deb");
    EXPECT_TRUE(log.ends_with("status 0\n") && std::filesystem::exists(deb)) << log;
    return log.ends_with("status 0\n") ? deb : std::filesystem::path();
}

class PackageBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        if (TALVEN_SANITIZED)
            GTEST_SKIP() << "the package is built from the sources alone; the plain build checks it";
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg", "readelf", "gzip"})
            if (!has(tool)) GTEST_SKIP() << tool << " is not installed";
        deb = make_package(kKeptFolder, "022");
        ASSERT_FALSE(deb.empty());
    }
    // The program as the package installs it.
    std::string program() {
        run_command("dpkg-deb -x " + shell_quote(deb.string()) + " " + shell_quote(root.path().string()));
        return (root / "usr/bin/talven-sort").string();
    }
    std::filesystem::path deb;
    TempDir root;
};

// The second folder's name differs in its length too, and its umask would close every directory the
// install makes; every member and archive is dated at the commit whatever the clock says.
TEST_F(PackageBuild, TwoFoldersGiveTheSameBytesDatedAtTheCommit) {
    TempDir other;
    const auto second = make_package(other / "a-folder-of-another-name", "077");
    ASSERT_FALSE(second.empty());
    const std::string compared = run_command("cmp " + shell_quote(deb.string()) + " " +
                                             shell_quote(second.string()) + " 2>&1; echo $?");
    EXPECT_EQ(compared, "0\n");

    const std::string listing = run_command("dpkg-deb --fsys-tarfile " + shell_quote(deb.string()) +
                                            " | TZ=UTC tar -t -v --full-time");
    EXPECT_NE(listing.find("drwxr-xr-x root/root"), std::string::npos) << listing;
    std::string epoch =
        run_command("git -C " + shell_quote(kSource.string()) + " log -1 --format=%ct 2>/dev/null");
    if (epoch.empty()) GTEST_SKIP() << "the sources are not a git checkout: their commit's date is unknown";
    epoch.pop_back();
    const std::string date = run_command("date -u -d @" + epoch + " '+%F %T'");
    std::istringstream lines(listing);
    int members = 0;
    for (std::string line; std::getline(lines, line); ++members)
        EXPECT_NE(line.find(date.substr(0, date.size() - 1)), std::string::npos) << line;
    EXPECT_GE(members, 5);
}

// What the distribution's hardening leaves in a program: position independence, the relocated data
// read-only and every symbol bound at the start, the stack guard, and checked copies.
TEST_F(PackageBuild, ProgramIsHardened) {
    const std::string path = shell_quote(program());
    EXPECT_TRUE(std::regex_search(run_command("readelf -h -W " + path), std::regex(R"(Type:\s+DYN)")));
    const std::string dynamic = run_command("readelf -d -W " + path);
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(FLAGS\)\s+BIND_NOW)"))) << dynamic;
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b)")))
        << dynamic;
    EXPECT_TRUE(std::regex_search(run_command("readelf -l -W " + path), std::regex(R"(\n\s+GNU_RELRO\s)")));
    const std::string symbols = run_command("readelf --dyn-syms -W " + path);
    EXPECT_NE(symbols.find(" __stack_chk_fail"), std::string::npos) << symbols;
    EXPECT_TRUE(std::regex_search(symbols, std::regex(R"( __(mem|str|f?printf|read|snprintf)\w*_chk\b)")))
        << symbols;
}

TEST_F(PackageBuild, LintianFindsNothing) {
    if (!has("lintian")) GTEST_SKIP() << "lintian is not installed";
    // Its warning about running as root goes to the standard error and says nothing of the package.
    EXPECT_EQ(
        run_command("lintian -I --pedantic " + shell_quote(deb.string()) + " 2>/dev/null; echo status $?"),
        "status 0\n");
}

} // namespace
