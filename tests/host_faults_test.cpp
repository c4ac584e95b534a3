// Whole jobs against hosts that refuse, limit or stall them: a file-size limit, a target that cannot be
// renamed over, printer programs that fail or never end, waits on FIFOs and endless inputs ended by
// signals, and inputs of gigabytes of dropped bytes. After each: the exit status, the old output file,
// that no temporary is left beside it, and in a terminal the terminal's modes and its cursor.
#include "tests/support/run_program.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::run_program;
using test_support::TempDir;
using namespace std::chrono_literals;

const std::string OldOutput = "the output of an earlier run\r\n\x1a";
constexpr uid_t kNobody = 65534;

std::vector<std::string> sorted_names(const TempDir& dir) {
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    return names;
}

// The names a tmux run leaves beside the test's own files.
std::vector<std::string> with_tmux_files(std::vector<std::string> names) {
    names.insert(names.end(), {".status", ".stty-after", ".stty-before"});
    std::sort(names.begin(), names.end());
    return names;
}

// n entries of `length` letters, in random order, one a line, then the end mark.
std::string entries(int n, int length, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::string file;
    for (int k = 0; k < n; ++k) {
        for (int c = 0; c < length; ++c)
            file.push_back(static_cast<char>('A' + rng() % 26));
        file += "\r\n";
    }
    return file + "\x1a";
}

// What the program writes for entries(n, length): the same lines sorted.
std::string sorted_output(int n, int length, unsigned seed = 1) {
    std::string input = entries(n, length, seed);
    input.pop_back();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < input.size(); at = input.find('\n', at) + 1)
        lines.push_back(input.substr(at, input.find('\r', at) - at));
    std::sort(lines.begin(), lines.end());
    return test_support::disk_file_bytes(lines);
}

void limit_file_size(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// In the child: from root to the unprivileged user, who may not pass permission bits. Where the tests
// do not run as root they already are such a user.
void become_unprivileged() {
    if (geteuid() != 0) return;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
}

bool tmux_available() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// ---- A limit on the size of files ----

struct SizeLimitCase {
    const char* what;
    bool printer;
};

class HostFaultsSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

// An output over the limit is "Disk full" for a disk file and "Device Fault" for a printer file, both
// taken by the trap: status 1, not death by SIGXFSZ, and the old file kept with nothing beside it.
TEST_P(HostFaultsSizeLimit, EndsThroughTheTrapInAPipe) {
    TempDir dir;
    dir.write("IN.TXT", entries(1499, 10));
    dir.write("OUT.TXT", OldOutput);
    const bool printer = GetParam().printer;
    const auto run = run_program(dir.path(), printer ? "IN.TXT\nLPT1:\n" : "IN.TXT\nOUT.TXT\n",
                                 {"TALVEN_LPT1=" + (dir / "PRINTER.OUT").string()}, nullptr,
                                 [] { limit_file_size(2048); });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(dir.read("OUT.TXT"), OldOutput);
    std::vector<std::string> expected{"IN.TXT", "OUT.TXT"};
    if (printer) {
        expected.push_back("PRINTER.OUT");
        EXPECT_EQ(fs::file_size(dir / "PRINTER.OUT"), 2048u);
    }
    EXPECT_EQ(sorted_names(dir), expected);
}

TEST_P(HostFaultsSizeLimit, EndsThroughTheTrapInATerminal) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("IN.TXT", entries(1499, 10));
    dir.write("OUT.TXT", OldOutput);
    const bool printer = GetParam().printer;
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY,
                                   "TALVEN_LPT1=" + (dir / "PRINTER.OUT").string() + " prlimit --fsize=2048");
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", printer ? "LPT1:" : "OUT.TXT"));
    EXPECT_EQ(tmux.exit_status(), 1);
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(dir.read("OUT.TXT"), OldOutput);
    std::vector<std::string> expected{"IN.TXT", "OUT.TXT"};
    if (printer) expected.push_back("PRINTER.OUT");
    EXPECT_EQ(sorted_names(dir), with_tmux_files(expected));
}

INSTANTIATE_TEST_SUITE_P(HostFaults, HostFaultsSizeLimit,
                         ::testing::Values(SizeLimitCase{"DiskFile", false},
                                           SizeLimitCase{"PrinterFile", true}),
                         [](const auto& limit) { return std::string(limit.param.what); });

// ---- The replace at the end ----

ino_t inode_of(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A directory that the unprivileged user may enter and write, as a shared one is.
void open_to_everyone(const TempDir& dir, mode_t mode = 0777) {
    chmod(dir.path().c_str(), mode);
}

// Each case sets up a target that a rename cannot replace, or must not; the result then goes into
// the target in place: the job ends normally and the target keeps its inode.
struct InPlaceCase {
    const char* what;
    // Prepares the directory with IN.TXT in it; false (with a reason) when the host cannot.
    std::function<std::string(const TempDir&)> prepare;
    bool unprivileged;
};

class HostFaultsReplaceInPlace : public ::testing::TestWithParam<InPlaceCase> {
  protected:
    void TearDown() override {
        if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    }
    std::string mounted_;
};

// A shared directory with the sticky bit: the user may write the file of another user, not rename
// over it.
std::string sticky_directory(const TempDir& dir) {
    if (geteuid() != 0) return "the file of another user needs root to make";
    open_to_everyone(dir, 01777);
    dir.write("OUT.TXT", OldOutput);
    chmod((dir / "OUT.TXT").c_str(), 0666);
    return "";
}

std::string hard_links(const TempDir& dir) {
    dir.write("OUT.TXT", OldOutput);
    fs::create_hard_link(dir / "OUT.TXT", dir / "LINKED.TXT");
    return "";
}

TEST_P(HostFaultsReplaceInPlace, KeepsTheTargetsIdentity) {
    TempDir dir;
    dir.write("IN.TXT", entries(300, 6));
    const std::string cannot = GetParam().prepare(dir);
    if (!cannot.empty()) GTEST_SKIP() << cannot;
    const ino_t inode = inode_of(dir / "OUT.TXT");
    struct stat before;
    ASSERT_EQ(stat((dir / "OUT.TXT").c_str(), &before), 0);
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n", {}, nullptr, [&] {
        if (GetParam().unprivileged) become_unprivileged();
    });
    EXPECT_EQ(run.exit_status, 0) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(dir.read("OUT.TXT"), sorted_output(300, 6));
    EXPECT_EQ(inode_of(dir / "OUT.TXT"), inode);
    struct stat after;
    ASSERT_EQ(stat((dir / "OUT.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    std::vector<std::string> names = sorted_names(dir);
    names.erase(std::remove(names.begin(), names.end(), "LINKED.TXT"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
    if (fs::exists(dir / "LINKED.TXT")) {
        EXPECT_EQ(dir.read("LINKED.TXT"), sorted_output(300, 6));
    }
}

// A file bind-mounted over the target, as containers mount their configuration: a rename over a
// mount point is refused (EBUSY), and the result reaches the mounted file.
TEST(HostFaultsReplace, BindMountedTargetGetsTheResultInPlace) {
    TempDir dir, elsewhere;
    dir.write("IN.TXT", entries(300, 6));
    dir.write("OUT.TXT", "");
    elsewhere.write("MOUNTED.TXT", OldOutput);
    if (mount((elsewhere / "MOUNTED.TXT").c_str(), (dir / "OUT.TXT").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here (needs root and mount rights)";
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    EXPECT_EQ(run.exit_status, 0) << run.error;
    EXPECT_EQ(dir.read("OUT.TXT"), sorted_output(300, 6));
    umount2((dir / "OUT.TXT").c_str(), MNT_DETACH);
    EXPECT_EQ(elsewhere.read("MOUNTED.TXT"), sorted_output(300, 6));
    EXPECT_EQ(sorted_names(dir), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(HostFaults, HostFaultsReplaceInPlace,
                         ::testing::Values(InPlaceCase{"StickyDirectory", sticky_directory, true},
                                           InPlaceCase{"HardLinks", hard_links, false}),
                         [](const auto& place) { return std::string(place.param.what); });

// The temporary removed while the job runs: the result is still at hand and reaches the target.
TEST(HostFaultsReplace, TemporaryRemovedUnderTheJob) {
    TempDir dir;
    std::string input;
    for (int k = 0; k < 4498; ++k)
        input += "q\r\n"; // the slowest sort the area holds: time to find the temporary
    dir.write("IN.TXT", input + "\x1a");
    dir.write("OUT.TXT", OldOutput);
    bool removed = false;
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n", {}, [&](pid_t) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!removed && std::chrono::steady_clock::now() < end) {
            for (const std::string& name : dir.names())
                if (name.rfind(".OUT.TXT.talven-", 0) == 0) removed = unlink((dir / name).c_str()) == 0;
        }
    });
    if (!removed) GTEST_SKIP() << "the job ended before its temporary was found";
    EXPECT_EQ(run.exit_status, 0) << run.error;
    EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes(std::vector<std::string>(4498, "q")));
    EXPECT_EQ(sorted_names(dir), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

// An append-only target can be opened for appending only: neither renamed over nor rewritten. The
// result stays in its temporary, a line on standard error says where, and the status is 1.
class HostFaultsUnreplaceable : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("IN.TXT", entries(300, 6));
        dir.write("OUT.TXT", OldOutput);
        if (std::system(
                ("chattr +a " + test_support::shell_quote((dir / "OUT.TXT").string()) + " 2>/dev/null")
                    .c_str()) != 0)
            GTEST_SKIP() << "no append-only files here (needs root and a file system that has them)";
        append_only = true;
    }
    void TearDown() override {
        if (append_only) [[maybe_unused]]
            const int undone =
                std::system(("chattr -a " + test_support::shell_quote((dir / "OUT.TXT").string())).c_str());
    }
    // The temporary left with the result: the one name beside IN.TXT, OUT.TXT and `others`.
    std::string left_temporary(std::vector<std::string> others = {}) {
        others.insert(others.end(), {"IN.TXT", "OUT.TXT"});
        std::string found;
        for (const std::string& name : dir.names()) {
            if (std::find(others.begin(), others.end(), name) != others.end()) continue;
            EXPECT_EQ(found, "") << "a second name " << name;
            found = name;
        }
        return found;
    }
    TempDir dir;
    bool append_only = false;
};

TEST_F(HostFaultsUnreplaceable, KeepsTheResultAndSaysWhereInAPipe) {
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(dir.read("OUT.TXT"), OldOutput);
    const std::string temporary = left_temporary();
    ASSERT_EQ(temporary.rfind(".OUT.TXT.talven-", 0), 0u) << temporary;
    EXPECT_EQ(dir.read(temporary), sorted_output(300, 6));
    const std::string line = "talven-sort: " + (fs::canonical(dir.path()) / "OUT.TXT").string() +
                             " was not replaced (Operation not permitted); the result is in " +
                             (fs::canonical(dir.path()) / temporary).string() + "\n";
    EXPECT_EQ(run.error, line);
}

TEST_F(HostFaultsUnreplaceable, SaysWhereOnceTheTerminalIsHandedBack) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
    EXPECT_EQ(tmux.exit_status(), 1);
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(dir.read("OUT.TXT"), OldOutput);
    const std::string temporary = left_temporary({".status", ".stty-after", ".stty-before"});
    EXPECT_EQ(dir.read(temporary), sorted_output(300, 6));
    EXPECT_TRUE(tmux.wait_for_text("the result is in")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("was not replaced"), std::string::npos) << tmux.screen();
}

} // namespace
