// What `cmake --install` puts under a prefix and what the Debian package made by CPack holds: the
// program that runs, its manual page, its documents, and the libraries it is declared to need.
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

const std::filesystem::path kSource = TALVEN_SOURCE_DIR;
const std::string kBuild = TALVEN_BUILD_DIR;

bool has(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

std::string version_of(const std::filesystem::path& program) {
    return run_command(shell_quote(program.string()) + " --version");
}

// The package of each shared library the program loads, as the package manager knows it.
std::set<std::string> packages_of_loaded_libraries(const std::filesystem::path& program) {
    std::set<std::string> packages;
    const std::regex library(R"(=> (/\S+))");
    std::istringstream ldd(run_command("ldd " + shell_quote(program.string())));
    for (std::string line; std::getline(ldd, line);) {
        std::smatch found;
        if (!std::regex_search(line, found, library)) continue;
        const std::string path = found[1].str();
        std::string owner =
            run_command("dpkg -S " + shell_quote(path) + " 2>/dev/null || dpkg -S " +
                        shell_quote(std::filesystem::canonical(path).string()) + " 2>/dev/null");
        owner = owner.substr(0, owner.find(':'));
        EXPECT_FALSE(owner.empty()) << "no package holds " << path;
        packages.insert(owner);
    }
    return packages;
}

// The package of each shared library the program has loaded while it waits at its first prompt on a
// terminal; none when tmux is not installed.
std::set<std::string> packages_of_libraries_on_a_terminal(const std::filesystem::path& program) {
    std::set<std::string> packages;
    if (!has("tmux")) return packages;
    TempDir dir;
    test_support::TmuxSession session(dir.path(), program.string());
    EXPECT_TRUE(session.wait_for_text("-->"));
    const std::string shell = std::to_string(session.pane_pid());
    std::istringstream children(read_file("/proc/" + shell + "/task/" + shell + "/children"));
    std::string child;
    children >> child;
    EXPECT_FALSE(child.empty()) << "the program is not running";
    std::set<std::string> libraries;
    std::istringstream maps(read_file("/proc/" + child + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            libraries.insert(line.substr(path));
    }
    session.key("C-c");
    EXPECT_EQ(session.exit_status(), 3);
    for (const std::string& library : libraries) {
        // A merged /usr maps the library where the package manager may know it outside /usr.
        const std::string outside_usr = library.rfind("/usr/", 0) == 0 ? library.substr(4) : library;
        std::string owner = run_command("dpkg -S " + shell_quote(library) + " 2>/dev/null || dpkg -S " +
                                        shell_quote(outside_usr) + " 2>/dev/null");
        owner = owner.substr(0, owner.find(':'));
        EXPECT_FALSE(owner.empty()) << "no package holds " << library;
        packages.insert(owner);
    }
    return packages;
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
    EXPECT_EQ(read_file(prefix / "share/doc/talven-sort/changelog"), read_file(kSource / "doc/changelog"));
}

class Package : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg", "ldd", "readelf", "gzip"})
            if (!has(tool)) GTEST_SKIP() << tool << " is not installed";
        const std::string log = run_command(std::string(TALVEN_CPACK_COMMAND) + " -G DEB --config " +
                                            shell_quote(kBuild + "/CPackConfig.cmake") + " -B " +
                                            shell_quote(out.path().string()) + " 2>&1; echo status $?");
        ASSERT_NE(log.find("status 0"), std::string::npos) << log;
        std::string architecture = run_command("dpkg --print-architecture");
        architecture = architecture.substr(0, architecture.find('\n'));
        deb = out / (std::string("talven-sort_") + TALVEN_VERSION + "_" + architecture + ".deb");
        ASSERT_TRUE(std::filesystem::exists(deb)) << log;
    }
    std::string field(const std::string& name) {
        std::string value = run_command("dpkg-deb -f " + shell_quote(deb.string()) + " " + name);
        return value.substr(0, value.find('\n'));
    }
    TempDir out;
    std::filesystem::path deb;
};

TEST_F(Package, HoldsTheProgramTheManualAndTheDocumentsUnderUsr) {
    EXPECT_EQ(field("Package"), "talven-sort");
    EXPECT_EQ(field("Version"), TALVEN_VERSION);
    const std::string listing =
        run_command("dpkg-deb --fsys-tarfile " + shell_quote(deb.string()) + " | tar -t");
    std::set<std::string> files;
    for (const std::string& line : lines_of(listing))
        if (line.back() != '/') files.insert(line);
    EXPECT_EQ(files, (std::set<std::string>{
                         "./usr/bin/talven-sort", "./usr/share/doc/talven-sort/README.md.gz",
                         "./usr/share/doc/talven-sort/changelog.gz", "./usr/share/doc/talven-sort/copyright",
                         "./usr/share/man/man1/talven-sort.1.gz"}));
}

TEST_F(Package, ProgramRunsAndCarriesNoDebuggingData) {
    TempDir root;
    run_command("dpkg-deb -x " + shell_quote(deb.string()) + " " + shell_quote(root.path().string()));
    const auto program = root / "usr/bin/talven-sort";
    EXPECT_EQ(version_of(program), std::string("talven-sort ") + TALVEN_VERSION + "\n");
    const std::string sections = run_command("readelf -S -W " + shell_quote(program.string()));
    EXPECT_NE(sections.find(".text"), std::string::npos) << sections;
    EXPECT_EQ(sections.find(".debug_"), std::string::npos);
    EXPECT_EQ(sections.find(".symtab"), std::string::npos);
    // The documents decompress to the project's own; the manual page is the one the build made.
    EXPECT_EQ(run_command("gzip -dc " + shell_quote((root / "usr/share/man/man1/talven-sort.1.gz").string())),
              read_file(kBuild + "/talven-sort.1"));
    EXPECT_EQ(
        run_command("gzip -dc " + shell_quote((root / "usr/share/doc/talven-sort/README.md.gz").string())),
        read_file(kSource / "README.md"));
}

// Every shared library the built program loads, on pipes or on a terminal, comes from a package that
// the package depends on.
TEST_F(Package, DependsOnThePackageOfEveryLibraryTheProgramLoads) {
    const std::string depends = field("Depends");
    // The package names of the field, each before its version and its alternatives.
    std::set<std::string> declared;
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string name;
        words >> name;
        declared.insert(name);
    }
    std::set<std::string> needed = packages_of_loaded_libraries(TALVEN_BINARY);
    ASSERT_FALSE(needed.empty());
    // And whatever a run on a terminal may load beyond the linker's records.
    needed.merge(packages_of_libraries_on_a_terminal(TALVEN_BINARY));
    for (const std::string& package : needed)
        EXPECT_EQ(declared.count(package), 1u) << package << " is missing from: " << depends;
}

// The changelog's latest entry is this version, so the package does not describe an older one.
TEST(Changelog, LatestEntryIsTheProjectVersion) {
    const std::string changelog = read_file(kSource / "doc/changelog");
    EXPECT_EQ(changelog.rfind(std::string("talven-sort (") + TALVEN_VERSION + ") ", 0), 0u) << changelog;
}

} // namespace
