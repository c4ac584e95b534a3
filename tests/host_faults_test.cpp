// Whole jobs against hosts that refuse, limit or stall them: a file-size limit, a target that cannot be
// renamed over, printer programs that fail or never end, waits on FIFOs and endless inputs ended by
// signals, and inputs of gigabytes of dropped bytes. After each: the exit status, the old output file,
// that no temporary is left beside it, and in a terminal the terminal's modes and its cursor.
#include "tests/support/run_program.h"
#include "tests/support/small_disk.h"
#include "tests/support/text_forms.h"
#include "tests/support/tmux_session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test_support::tmux_available;
using test_support::with_tmux_files;

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::run_program;
using test_support::TempDir;
using namespace std::chrono_literals;

const std::string kOldOutput = "the output of an earlier run\r\n\x1a";
constexpr uid_t kNobody = 65534;

using test_support::random_entries;

using test_support::sorted_output;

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

// Whether the unprivileged user can run the built program and write in the directory (a build in a
// home directory closed to others cannot be run by them).
bool unprivileged_can_use(const fs::path& directory) {
    const pid_t child = fork();
    if (child == 0) {
        become_unprivileged();
        _exit(access(TALVEN_BINARY, X_OK) == 0 && access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    dir.write("IN.TXT", random_entries(1499, 10));
    dir.write("OUT.TXT", kOldOutput);
    const bool printer = GetParam().printer;
    const auto run = run_program(dir.path(), printer ? "IN.TXT\nLPT1:\n" : "IN.TXT\nOUT.TXT\n",
                                 {"TALVEN_LPT1=" + (dir / "PRINTER.OUT").string()}, nullptr,
                                 [] { limit_file_size(2048); });
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    std::vector<std::string> expected{"IN.TXT", "OUT.TXT"};
    if (printer) {
        expected.push_back("PRINTER.OUT");
        EXPECT_EQ(fs::file_size(dir / "PRINTER.OUT"), 2048u);
    }
    EXPECT_EQ(dir.names(), expected);
}

TEST_P(HostFaultsSizeLimit, EndsThroughTheTrapInATerminal) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("IN.TXT", random_entries(1499, 10));
    dir.write("OUT.TXT", kOldOutput);
    const bool printer = GetParam().printer;
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY,
                                   "TALVEN_LPT1=" + (dir / "PRINTER.OUT").string() + " prlimit --fsize=2048");
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", printer ? "LPT1:" : "OUT.TXT"));
    EXPECT_EQ(tmux.exit_status(), 1);
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    std::vector<std::string> expected{"IN.TXT", "OUT.TXT"};
    if (printer) expected.push_back("PRINTER.OUT");
    EXPECT_EQ(dir.names(), with_tmux_files(expected));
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
    if (!unprivileged_can_use(dir.path())) return "the unprivileged user cannot run the program from here";
    dir.write("OUT.TXT", kOldOutput);
    chmod((dir / "OUT.TXT").c_str(), 0666);
    return "";
}

std::string hard_links(const TempDir& dir) {
    dir.write("OUT.TXT", kOldOutput);
    fs::create_hard_link(dir / "OUT.TXT", dir / "LINKED.TXT");
    return "";
}

// A target far longer than the result: what lies beyond the result is cut off.
std::string hard_links_to_a_longer_file(const TempDir& dir) {
    dir.write("OUT.TXT", std::string(100000, 'o'));
    fs::create_hard_link(dir / "OUT.TXT", dir / "LINKED.TXT");
    return "";
}

TEST_P(HostFaultsReplaceInPlace, KeepsTheTargetsIdentity) {
    TempDir dir;
    dir.write("IN.TXT", random_entries(300, 6));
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
    std::vector<std::string> names = dir.names();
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
    dir.write("IN.TXT", random_entries(300, 6));
    dir.write("OUT.TXT", "");
    elsewhere.write("MOUNTED.TXT", kOldOutput);
    if (mount((elsewhere / "MOUNTED.TXT").c_str(), (dir / "OUT.TXT").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here (needs root and mount rights)";
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    EXPECT_EQ(run.exit_status, 0) << run.error;
    EXPECT_EQ(dir.read("OUT.TXT"), sorted_output(300, 6));
    umount2((dir / "OUT.TXT").c_str(), MNT_DETACH);
    EXPECT_EQ(elsewhere.read("MOUNTED.TXT"), sorted_output(300, 6));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(HostFaults, HostFaultsReplaceInPlace,
                         ::testing::Values(InPlaceCase{"StickyDirectory", sticky_directory, true},
                                           InPlaceCase{"HardLinks", hard_links, false},
                                           InPlaceCase{"HardLinksToALongerFile", hard_links_to_a_longer_file,
                                                       false}),
                         [](const auto& place) { return std::string(place.param.what); });

// ---- Files the permissions refuse ----

// A refusal by the permissions is told with the host's reason, which the message alone would hide
// ("File not found" for a file that is there); the old output keeps every byte and nothing is left
// beside it. A name that is not there is told without a reason.
TEST(HostFaultsPermissions, ARefusedFileIsToldWithItsReason) {
    const struct {
        const char* what;
        mode_t input, output, directory;
        const char* names;
        const char* line;
    } cases[] = {
        {"an input the user may not read", 0000, 0644, 0755, "IN.TXT\nOUT.TXT\n",
         "talven-sort: File not found (IN.TXT): Permission denied\n"},
        {"an output the user may not write", 0644, 0444, 0755, "IN.TXT\nOUT.TXT\n",
         "talven-sort: Too many files (OUT.TXT): Permission denied\n"},
        {"a directory the user may not write", 0644, 0644, 0555, "IN.TXT\nOUT.TXT\n",
         "talven-sort: Too many files (OUT.TXT): Permission denied\n"},
        {"an input that is not there", 0644, 0644, 0755, "NOPE.TXT\nOUT.TXT\n",
         "talven-sort: File not found (NOPE.TXT)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("IN.TXT", "b\r\na\r\n\x1a");
        dir.write("OUT.TXT", kOldOutput);
        // The unprivileged user's own files, where the tests run as root.
        if (geteuid() == 0) {
            for (const fs::path& path : {dir.path(), dir / "IN.TXT", dir / "OUT.TXT"}) {
                ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
            }
        }
        if (!unprivileged_can_use(dir.path()))
            GTEST_SKIP() << "the unprivileged user cannot run the program here";
        chmod((dir / "IN.TXT").c_str(), c.input);
        chmod((dir / "OUT.TXT").c_str(), c.output);
        chmod(dir.path().c_str(), c.directory);
        const auto run = run_program(dir.path(), c.names, {}, nullptr, become_unprivileged);
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.error, c.line);
        EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
    }
}

// ---- A disk too full for a copy in place ----

// A 64 KB tmpfs with a 1,000-byte OUT.TXT that must get the result in place: it has a second hard
// link, or lies in a sticky directory where the unprivileged user may write the file of another but
// not rename over it. The disk holds the result's temporary and a page more, not a second copy: the
// old file keeps every byte, the result stays beside it, and the line on standard error names the
// full disk, not the refused rename.
struct FullDiskCase {
    const char* what;
    bool sticky;
};

class HostFaultsFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(HostFaultsFullDisk, ACopyInPlaceWithoutRoomKeepsTheOldFile) {
    const bool sticky = GetParam().sticky;
    if (sticky && geteuid() != 0) GTEST_SKIP() << "the file of another user needs root to make";
    test_support::SmallDisk disk("size=64k,mode=1777");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const TempDir& dir = disk.dir();
    if (sticky && !unprivileged_can_use(dir.path()))
        GTEST_SKIP() << "the unprivileged user cannot run the program from here";
    dir.write("BIG.TXT", random_entries(1499, 10));
    const std::string old = std::string(998, 'o') + "\r\n";
    dir.write("OUT.TXT", old);
    chmod((dir / "OUT.TXT").c_str(), 0666);
    if (!sticky) fs::create_hard_link(dir / "OUT.TXT", dir / "LINKED.TXT");
    const std::string result = sorted_output(1499, 10);
    constexpr std::uint64_t kPage = 4096;
    disk.fill_leaving("FILLER", (result.size() + kPage - 1) / kPage * kPage + kPage);
    const auto run = run_program(dir.path(), "BIG.TXT\nOUT.TXT\n", {}, nullptr, [&] {
        if (sticky) become_unprivileged();
    });
    EXPECT_EQ(run.exit_status, 1) << run.error;
    EXPECT_TRUE(dir.read("OUT.TXT") == old) << "the old bytes were changed";
    if (!sticky) {
        EXPECT_TRUE(dir.read("LINKED.TXT") == old) << "the old bytes were changed";
    }
    std::vector<std::string> kept;
    for (const std::string& name : dir.names())
        if (name != "BIG.TXT" && name != "FILLER" && name != "LINKED.TXT" && name != "OUT.TXT")
            kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u) << run.error;
    EXPECT_EQ(kept[0].rfind(".OUT.TXT.talven-", 0), 0u) << kept[0];
    EXPECT_TRUE(dir.read(kept[0]) == result) << "the result was not kept whole";
    const fs::path where = fs::canonical(dir.path());
    EXPECT_EQ(run.error, "talven-sort: " + (where / "OUT.TXT").string() +
                             " was not replaced (No space left on device); the result is in " +
                             (where / kept[0]).string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(HostFaults, HostFaultsFullDisk,
                         ::testing::Values(FullDiskCase{"HardLinks", false},
                                           FullDiskCase{"StickyDirectory", true}),
                         [](const auto& full) { return std::string(full.param.what); });

// The output's directory moved under a running job once its output is open: the result still
// reaches the target, in the directory where it is now, with nothing beside it.
TEST(HostFaultsUnderTheJob, TheResultReachesTheTargetOfAMovedDirectory) {
    TempDir dir;
    std::string input;
    // Nearly the slowest sort the area holds (with the drive's longer name): time to move the directory.
    for (int k = 0; k < 4400; ++k)
        input += "q\r\n";
    dir.write("IN.TXT", input + "\x1a");
    fs::create_directory(dir / "drive");
    std::ofstream(dir / "drive" / "OUT.TXT", std::ios::binary) << kOldOutput;
    bool moved = false;
    const auto run = run_program(dir.path(), "IN.TXT\nD:OUT.TXT\n",
                                 {"TALVEN_DRIVE_D=" + (dir / "drive").string()}, [&](pid_t pid) {
                                     if (test_support::wait_for_output(pid, dir / "drive", 5s) < 0) return;
                                     fs::rename(dir / "drive", dir / "moved");
                                     moved = true;
                                 });
    if (!moved) GTEST_SKIP() << "the job ended before its output was found";
    EXPECT_EQ(run.exit_status, 0) << run.error;
    EXPECT_EQ(test_support::read_file(dir / "moved" / "OUT.TXT"),
              test_support::disk_file_bytes(std::vector<std::string>(4400, "q")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "moved"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.TXT"}));
}

// An append-only target can be opened for appending only: neither renamed over nor rewritten. The
// result stays in its temporary, a line on standard error says where, and the status is 1.
class HostFaultsUnreplaceable : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("IN.TXT", random_entries(300, 6));
        dir.write("OUT.TXT", kOldOutput);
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
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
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
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    const std::string temporary = left_temporary({".status", ".stty-after", ".stty-before"});
    EXPECT_EQ(dir.read(temporary), sorted_output(300, 6));
    EXPECT_TRUE(tmux.wait_for_text("the result is in")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("was not replaced"), std::string::npos) << tmux.screen();
}

// ---- Printer programs ----

// A printer program written as a script in the test's directory.
std::string printer_script(const TempDir& dir, const std::string& name, const std::string& body) {
    dir.write(name, "#!/bin/sh\n" + body + "\n");
    chmod((dir / name).c_str(), 0755);
    return "|" + (dir / name).string();
}

struct PrinterCase {
    const char* what;
    std::string body; // the script's commands
    int status;
    const char* said; // a part of standard error, "" for nothing at all
};

class HostFaultsPrinterProgram : public ::testing::TestWithParam<PrinterCase> {};

// The printing is a success only when the program takes every byte and ends with status 0; else it
// is "Device Fault" through the trap, and what the program said comes out on standard error.
TEST_P(HostFaultsPrinterProgram, SucceedsOnlyWhenItTakesEveryByteAndEndsWell) {
    TempDir dir;
    dir.write("IN.TXT", random_entries(40, 8));
    dir.write("OUT.TXT", kOldOutput);
    const std::string setting = printer_script(dir, "printer", GetParam().body);
    const auto run = run_program(dir.path(), "IN.TXT\nLPT1:\n", {"TALVEN_LPT1=" + setting});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, GetParam().status) << run.error;
    if (*GetParam().said == '\0')
        EXPECT_EQ(run.error, "");
    else
        EXPECT_NE(run.error.find(GetParam().said), std::string::npos) << run.error;
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    std::vector<std::string> names = dir.names();
    names.erase(std::remove(names.begin(), names.end(), "PRINTED"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IN.TXT", "OUT.TXT", "printer"}));
}

INSTANTIATE_TEST_SUITE_P(
    HostFaults, HostFaultsPrinterProgram,
    ::testing::Values(PrinterCase{"TakesEverything", "cat > PRINTED", 0, ""},
                      PrinterCase{"TakesItsTimeToStart", "sleep 0.3; cat > PRINTED", 0, ""},
                      PrinterCase{"RefusesTheJob",
                                  "echo 'lp: Error - no default destination available.' >&2; exit 1", 1,
                                  "no default destination available."},
                      PrinterCase{"EndsAtOnceWithoutReading", "exit 0", 1, "bytes unread"},
                      PrinterCase{"EndsLaterWithoutReading", "sleep 0.3", 1, "bytes unread"},
                      PrinterCase{"FailsAfterReading",
                                  "cat > /dev/null; echo 'scheduler not running' >&2; exit 2", 1,
                                  "scheduler not running"},
                      PrinterCase{"DiesByASignal", "cat > /dev/null; kill -KILL $$", 1, "signal 9"}),
    [](const auto& printer) { return std::string(printer.param.what); });

TEST(HostFaultsPrinter, WhatThePrinterSaidFollowsTheTerminalHandedBack) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("IN.TXT", random_entries(40, 8));
    const std::string setting =
        printer_script(dir, "printer", "echo 'the printer is out of order' >&2; exit 3");
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY,
                                   "TALVEN_LPT1=" + test_support::shell_quote(setting));
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "LPT1:"));
    EXPECT_EQ(tmux.exit_status(), 1);
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_TRUE(tmux.wait_for_text("the printer is out of order")) << tmux.screen();
    EXPECT_EQ(dir.names(), with_tmux_files({"IN.TXT", "printer"}));
}

// ---- Waits that a termination signal ends ----

bool process_gone(pid_t pid) {
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// What a case sets up beside the files: descriptors that keep the wait alive, the program's settings.
struct WaitStage {
    std::vector<int> held;
    std::vector<std::string> settings;
};

// Each case leaves the program waiting on the host.
struct WaitCase {
    const char* what;
    std::function<std::string(const TempDir&, WaitStage&)> prepare; // the names typed
};

std::string fifo_input(const TempDir& dir, WaitStage&) {
    mkfifo((dir / "IN.TXT").c_str(), 0644);
    return "IN.TXT\nOUT.TXT\n";
}

std::string silent_fifo_input(const TempDir& dir, WaitStage& stage) {
    mkfifo((dir / "IN.TXT").c_str(), 0644);
    stage.held.push_back(open((dir / "IN.TXT").c_str(), O_RDWR | O_NONBLOCK)); // a writer that writes nothing
    return "IN.TXT\nOUT.TXT\n";
}

std::string fifo_output(const TempDir& dir, WaitStage&) {
    dir.write("IN.TXT", random_entries(20, 4));
    mkfifo((dir / "FIFO.OUT").c_str(), 0644);
    return "IN.TXT\nFIFO.OUT\n";
}

std::string endless_input(const TempDir& dir, WaitStage&) {
    fs::create_symlink("/dev/zero", dir / "IN.TXT");
    return "IN.TXT\nOUT.TXT\n";
}

std::string printer_that_never_ends(const TempDir& dir, WaitStage& stage) {
    dir.write("IN.TXT", random_entries(20, 4));
    stage.settings.push_back("TALVEN_LPT1=" +
                             printer_script(dir, "printer", "echo $$ > printer.pid; exec sleep 20"));
    return "IN.TXT\nLPT1:\n";
}

class HostFaultsWait : public ::testing::TestWithParam<std::tuple<WaitCase, int>> {
  protected:
    void TearDown() override {
        for (int fd : stage.held)
            close(fd);
    }
    WaitStage stage;
};

// The signal ends the program in a fraction of a second, by that same signal, with the old output
// kept, nothing left beside it, and a printer program ended too.
TEST_P(HostFaultsWait, EndsByATerminationSignal) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const auto& [wait, signal_number] = GetParam();
    TempDir dir;
    dir.write("OUT.TXT", kOldOutput);
    const std::string names = wait.prepare(dir, stage);
    const std::vector<std::string> before = dir.names();
    std::chrono::steady_clock::time_point sent;
    const auto run = run_program(dir.path(), names, stage.settings, [&](pid_t pid) {
        std::this_thread::sleep_for(300ms); // into the wait
        sent = std::chrono::steady_clock::now();
        kill(pid, signal_number);
    });
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(run.signal, signal_number) << "exit status " << run.exit_status;
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    std::vector<std::string> after = dir.names();
    after.erase(std::remove(after.begin(), after.end(), "printer.pid"), after.end());
    EXPECT_EQ(after, before);
    if (dir.exists("printer.pid")) {
        EXPECT_TRUE(process_gone(std::stoi(dir.read("printer.pid")))) << "the printer program goes on";
    }
}

const WaitCase kWaits[] = {
    {"FifoInputWithoutWriter", fifo_input},
    {"FifoInputThatStaysSilent", silent_fifo_input},
    {"FifoOutputWithoutReader", fifo_output},
    {"EndlessInput", endless_input},
    {"PrinterThatNeverEnds", printer_that_never_ends},
};

std::string wait_name(const ::testing::TestParamInfo<std::tuple<WaitCase, int>>& info) {
    const int signal_number = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).what) + (signal_number == SIGTERM  ? "Term"
                                                        : signal_number == SIGHUP ? "Hangup"
                                                                                  : "Quit");
}

INSTANTIATE_TEST_SUITE_P(HostFaults, HostFaultsWait,
                         ::testing::Combine(::testing::ValuesIn(kWaits),
                                            ::testing::Values(SIGTERM, SIGHUP, SIGQUIT)),
                         wait_name);

// In a terminal: the terminal handed back before the end by the signal; a closed terminal ends the
// program as well instead of leaving it to read on.
TEST(HostFaultsWaitInATerminal, SignalDuringAnEndlessInputRestoresTheTerminal) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("OUT.TXT", kOldOutput);
    WaitStage stage;
    endless_input(dir, stage);
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(tmux.exit_status(0ms), -1) << "the endless input ended";
    const std::string program = test_support::run_command("pgrep -P " + std::to_string(tmux.pane_pid()));
    ASSERT_FALSE(program.empty());
    kill(std::stoi(program), SIGTERM);
    EXPECT_EQ(tmux.exit_status(2s), 128 + SIGTERM);
    EXPECT_TRUE(tmux.terminal_restored());
    EXPECT_TRUE(tmux.cursor_visible());
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
    EXPECT_EQ(dir.names(), with_tmux_files({"IN.TXT", "OUT.TXT"}));
}

TEST(HostFaultsWaitInATerminal, ClosedTerminalEndsAnEndlessInput) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("OUT.TXT", kOldOutput);
    WaitStage stage;
    endless_input(dir, stage);
    pid_t program = 0;
    {
        test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY);
        ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
        ASSERT_TRUE(tmux.answer("---->", "OUT.TXT"));
        std::this_thread::sleep_for(300ms);
        const std::string found = test_support::run_command("pgrep -P " + std::to_string(tmux.pane_pid()));
        ASSERT_FALSE(found.empty());
        program = std::stoi(found);
    } // the session is killed here
    EXPECT_TRUE(process_gone(program)) << "the program reads on after its terminal closed";
    EXPECT_EQ(dir.read("OUT.TXT"), kOldOutput);
}

// ---- The display while the program waits ----

// While a printer program takes its time the terminal shows where the job is (the screen cleared for
// the result) with the cursor hidden, not the title screen waiting for a key.
TEST(HostFaultsDisplay, ShowsTheJobWithoutTheCursorWhileThePrinterTakesItsTime) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("IN.TXT", random_entries(40, 8));
    const std::string setting = printer_script(dir, "printer", "sleep 1.5; cat > /dev/null");
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY,
                                   "TALVEN_LPT1=" + test_support::shell_quote(setting));
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "LPT1:"));
    EXPECT_TRUE(
        tmux.wait_for([&] { return tmux.screen().find("Enter input file name") == std::string::npos; }, 1s))
        << tmux.screen();
    EXPECT_FALSE(tmux.cursor_visible());
    EXPECT_EQ(tmux.exit_status(0ms), -1) << "the printer program was not waited for";
    EXPECT_EQ(tmux.exit_status(), 0);
    EXPECT_TRUE(tmux.cursor_visible());
}

// While the output waits for its reader the names stay on the screen, but no cursor invites a key.
TEST(HostFaultsDisplay, HidesTheCursorWhileTheOutputWaitsForItsReader) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.write("IN.TXT", random_entries(40, 8));
    mkfifo((dir / "FIFO.OUT").c_str(), 0644);
    test_support::TmuxSession tmux(dir.path(), TALVEN_BINARY);
    ASSERT_TRUE(tmux.answer("-->", "IN.TXT"));
    ASSERT_TRUE(tmux.answer("---->", "FIFO.OUT"));
    EXPECT_TRUE(tmux.wait_for([&] { return !tmux.cursor_visible(); }, 1s));
    EXPECT_NE(tmux.screen().find("---->FIFO.OUT"), std::string::npos) << tmux.screen();
    std::string read_back;
    std::thread reader([&] {
        std::ifstream fifo(dir / "FIFO.OUT", std::ios::binary);
        read_back.assign(std::istreambuf_iterator<char>(fifo), {});
    });
    EXPECT_EQ(tmux.exit_status(), 0);
    reader.join();
    EXPECT_EQ(read_back, sorted_output(40, 8));
    EXPECT_TRUE(tmux.terminal_restored());
}

// ---- Inputs of gigabytes of dropped bytes ----

// A 4 GB file of zero bytes is one empty entry, the zero bytes dropped at memory speed.
TEST(HostFaultsHugeInput, ZeroBytesAreSkippedAtMemorySpeed) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr off_t kSize = 128ll << 20; // the sanitizers slow every byte down, the more on a busy machine
#else
    constexpr off_t kSize = 4ll << 30;
#endif
    TempDir dir;
    const int fd = open((dir / "IN.TXT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ftruncate(fd, kSize) == 0; // sparse: the zeros cost no disk
    close(fd);
    if (!sized) GTEST_SKIP() << "no sparse file of that size here";
    const auto run = run_program(dir.path(), "IN.TXT\nOUT.TXT\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("OUT.TXT"), test_support::disk_file_bytes({""}));
    // Processor time, which a machine busy with other tests does not stretch as it does the clock.
    EXPECT_LT(run.processor_time, 5s);
}

} // namespace
