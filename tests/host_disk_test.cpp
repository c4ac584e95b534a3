#include "platform/host/emergency.h"
#include "platform/host/host_disk.h"
#include "platform/host/host_report.h"
#include "platform/host/pending_outputs.h"
#include "tests/models/temp_dir.h"
#include "tests/support/small_disk.h"
#include "tests/support/text_forms.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileControlBlock;
using platform::HostDisk;
using platform::HostText;
using test_support::channel_records;
using test_support::machine_form;
namespace result = platform::disk_result;

// An FCB for an 11-byte name such as "DATA    TXT".
FileControlBlock fcb_for(std::string_view eleven, std::uint8_t drive = 0) {
    FileControlBlock fcb;
    fcb.drive = drive;
    // The name is bytes 0 to 7 and the extension bytes 8 to 10, taken without a length check, so a
    // caller must pass at least 11 characters, padded with spaces.
    std::copy(eleven.begin(), eleven.begin() + 8, fcb.name.begin());
    std::copy(eleven.begin() + 8, eleven.begin() + 11, fcb.extension.begin());
    return fcb;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // when this returns. An existing regular file is truncated in place; on a FIFO the open waits
    // for a reader.
    std::ofstream(path, std::ios::binary) << bytes;
}

fs::path make_temporary_directory() {
    return test_support::make_unique_directory("host_disk_test.");
}

// Files other than the named ones in a directory: left-over temporaries.
std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // A directory is iterated in no particular order. Sorting goes by byte value, so upper case
    // comes before lower case and the expected lists read, for example, "OUT.TXT" and then "b".
    std::sort(names.begin(), names.end());
    return names;
}

// The directory a pending temporary lies in, also while it is an unnamed file.
fs::path directory_holding(const std::string& temporary) {
    if (temporary.rfind("/proc/self/fd/", 0) == 0) return fs::read_symlink(temporary).parent_path();
    return fs::path(temporary).parent_path();
}

// What the host reports say on standard error now, taken from it.
std::string host_reports() {
    std::FILE* file = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    platform::write_host_reports();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string said;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        said.push_back(static_cast<char>(c));
    std::fclose(file);
    return said;
}

// For as long as it lives: temporaries named from the start (as where the file system has no unnamed
// files) or not, and no call before the rename but the one set.
class TemporaryNaming {
  public:
    explicit TemporaryNaming(bool named) { platform::use_unnamed_temporaries(!named); }
    TemporaryNaming(const TemporaryNaming&) = delete;
    TemporaryNaming& operator=(const TemporaryNaming&) = delete;
    ~TemporaryNaming() {
        platform::use_unnamed_temporaries(true);
        platform::call_before_rename(nullptr);
    }
};

class HostDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = make_temporary_directory();
        // The table is indexed from 1 for A, so 2 is B and 3 is C. The other drives stay unset
        // unless a test adds them.
        drives_.directory[3] = root_.string();
        drives_.directory[2] = (root_ / "b").string();
        fs::create_directory(root_ / "b");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes the records (each a byte value filling 128 bytes, or given whole) through create/close.
    void write_records(HostDisk& disk, FileControlBlock& fcb, const std::vector<std::string>& records) {
        ASSERT_EQ(disk.create_file(fcb), result::kOk);
        std::array<std::uint8_t, 128> record{};
        disk.set_transfer_address(record.data());
        for (std::size_t i = 0; i < records.size(); ++i) {
            record.fill(0);
            std::copy(records[i].begin(), records[i].end(), record.begin());
            fcb.random_record = static_cast<std::uint32_t>(i);
            ASSERT_EQ(disk.random_write(fcb), result::kOk);
        }
        disk.close_file(fcb);
    }

    fs::path root_;
    platform::DriveTable drives_;
};

TEST(HostFileName, NameBytesBecomeAHostName) {
    struct Case {
        std::string eleven;
        std::optional<std::string> host;
    };
    // Padding spaces at the end of each field go, while a space inside one stays, so "A B     C D"
    // gives "A B.C D". A blank extension gives no dot. A blank name is refused even when there is
    // an extension. Bytes from 0x80 up pass unchanged.
    const Case cases[] = {
        {"DATA    TXT", "DATA.TXT"},     {"DATA       ", "DATA"},
        {"data    t  ", "data.t"},       {"A B     C D", "A B.C D"},
        {"ABCDEFGHIJK", "ABCDEFGH.IJK"}, {"\xE9t\xFF     \x80  ", "\xE9t\xFF.\x80"},
        {"           ", std::nullopt},   {"        TXT", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eleven);
        EXPECT_EQ(platform::host_file_name(fcb_for(c.eleven)), c.host);
    }
    // Every byte that no file name may hold is refused wherever it stands.
    const std::string refused = std::string("/\\\"*+,.:;<=>?[]|\x01\x1F", 18) + std::string(1, '\0');
    // The literal is cut at 18 characters, which leaves out its terminating zero; the zero byte is
    // then added on purpose, because it has to be refused as well.
    for (char c : refused) {
        // Positions 0 and 3 are the first and a middle byte of the name, and 9 lies in the
        // extension, so both fields are checked.
        for (std::size_t at : {0u, 3u, 9u}) {
            std::string eleven = "NAME    EXT";
            eleven[at] = c;
            SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(c)) << " at " << at);
            EXPECT_EQ(platform::host_file_name(fcb_for(eleven)), std::nullopt);
        }
    }
}

TEST_F(HostDiskTest, RefusedNamesReachNoFile) {
    HostDisk disk(drives_);
    for (std::string_view eleven : {"..         ", "b/x        ", "           ", "*          "}) {
        FileControlBlock out = fcb_for(eleven);
        EXPECT_EQ(disk.create_file(out), result::kFailed) << eleven;
        FileControlBlock in = fcb_for(eleven);
        EXPECT_EQ(disk.open_file(in), result::kFailed) << eleven;
    }
    disk.commit_outputs();
    EXPECT_EQ(entries(root_), std::vector<std::string>{"b"});
}

TEST_F(HostDiskTest, DrivesNameDirectoriesAndUnsetDrivesHaveNoFiles) {
    write_file(root_ / "b" / "DATA.TXT", "on b");
    write_file(root_ / "DATA.TXT", "on c");
    HostDisk disk(drives_);
    EXPECT_EQ(disk.current_drive(), 2);
    FileControlBlock on_b = fcb_for("DATA    TXT", 2);
    ASSERT_EQ(disk.open_file(on_b), result::kOk);
    std::array<std::uint8_t, 128> record{};
    disk.set_transfer_address(record.data());
    on_b.random_record = 0;
    EXPECT_EQ(disk.random_read(on_b), result::kPartial);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "on b");
    disk.close_file(on_b);

    FileControlBlock on_c = fcb_for("DATA    TXT", 0);
    ASSERT_EQ(disk.open_file(on_c), result::kOk);
    EXPECT_EQ(on_c.drive, 3) << "the current drive is filled in";
    disk.close_file(on_c);

    FileControlBlock on_a = fcb_for("DATA    TXT", 1);
    EXPECT_EQ(disk.open_file(on_a), result::kFailed);
    EXPECT_EQ(disk.create_file(on_a), result::kFailed);
    FileControlBlock on_z = fcb_for("DATA    TXT", 26);
    EXPECT_EQ(disk.open_file(on_z), result::kFailed);
}

TEST_F(HostDiskTest, DrivesComeFromTheEnvironment) {
    setenv("TALVEN_DRIVE_B", (root_ / "b").c_str(), 1);
    setenv("TALVEN_DRIVE_D", "", 1);
    // The environment belongs to the whole process, so the table is taken first and the settings
    // are removed before anything is checked; later tests then do not see them.
    const platform::DriveTable drives = platform::drives_from_environment();
    unsetenv("TALVEN_DRIVE_B");
    unsetenv("TALVEN_DRIVE_D");
    EXPECT_EQ(drives.directory[2], (root_ / "b").string());
    // Without a setting, C is the working directory, while other drives have none. The test counts
    // on the surrounding environment setting neither drive C nor drive A.
    EXPECT_EQ(drives.directory[3], ".");
    EXPECT_EQ(drives.directory[4], std::nullopt) << "an empty setting is no directory";
    EXPECT_EQ(drives.directory[1], std::nullopt);
}

// Only TALVEN_DRIVE_ and one letter of A to Y, then the value, names a drive: C: too, when it is set.
TEST_F(HostDiskTest, DriveSettingsAreTheLettersAToYAlone) {
    const std::pair<const char*, const char*> settings[] = {
        {"TALVEN_DRIVE_A", "/a"},   {"TALVEN_DRIVE_C", "/c"},  {"TALVEN_DRIVE_Y", "/y"},
        {"TALVEN_DRIVE_Z", "/z"},   {"TALVEN_DRIVE_e", "/e"},  {"TALVEN_DRIVE_FF", "/ff"},
        {"TALVEN_DRIVE_", "/none"}, {"XTALVEN_DRIVE_G", "/g"},
    };
    for (const auto& [name, value] : settings)
        setenv(name, value, 1);
    const platform::DriveTable drives = platform::drives_from_environment();
    for (const auto& [name, value] : settings)
        unsetenv(name);
    EXPECT_EQ(drives.directory[1], "/a");
    EXPECT_EQ(drives.directory[3], "/c");
    EXPECT_EQ(drives.directory[25], "/y");
    // 5, 6 and 7 are the places of E, F and G, which the lower-case, two-letter and wrongly
    // prefixed settings would have filled had they been accepted. 2, 4 and 24 were not set in any
    // form.
    for (std::size_t drive : {2u, 4u, 5u, 6u, 7u, 24u})
        EXPECT_EQ(drives.directory[drive], std::nullopt) << drive;
}

TEST_F(HostDiskTest, ExistingFilesAreFoundWithoutRegardToCaseExactMatchFirst) {
    write_file(root_ / "data.txt", "lower");
    write_file(root_ / "Mixed.Txt", "mixed");
    write_file(root_ / "MIXED.TXT", "upper");
    HostDisk disk(drives_);
    std::array<std::uint8_t, 128> record{};
    disk.set_transfer_address(record.data());
    const std::pair<std::string_view, std::string> cases[] = {{"DATA    TXT", "lower"},
                                                              {"MIXED   TXT", "upper"},
                                                              {"Mixed   Txt", "mixed"},
                                                              {"mixed   txt", "upper"}};
    for (const auto& [eleven, content] : cases) {
        FileControlBlock fcb = fcb_for(eleven);
        ASSERT_EQ(disk.open_file(fcb), result::kOk) << eleven;
        fcb.random_record = 0;
        record.fill(0);
        disk.random_read(fcb);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data())), content) << eleven;
        disk.close_file(fcb);
    }
}

TEST_F(HostDiskTest, RecordsAreReadWholeWithAZeroFilledLastRecord) {
    std::string bytes(200, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i + 1);
    write_file(root_ / "IN", bytes);
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("IN         ");
    ASSERT_EQ(disk.open_file(fcb), result::kOk);
    EXPECT_EQ(fcb.file_size, 200u);
    std::array<std::uint8_t, 128> record;
    record.fill(0xEE);
    disk.set_transfer_address(record.data());
    fcb.random_record = 1;
    EXPECT_EQ(disk.random_read(fcb), result::kPartial);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 72), bytes.substr(128));
    EXPECT_TRUE(std::all_of(record.begin() + 72, record.end(), [](std::uint8_t b) { return b == 0; }));
    fcb.random_record = 0;
    EXPECT_EQ(disk.random_read(fcb), result::kOk);
    EXPECT_EQ(std::string(record.begin(), record.end()), bytes.substr(0, 128));
    fcb.random_record = 2;
    EXPECT_EQ(disk.random_read(fcb), result::kEndOfFile);
    disk.close_file(fcb);
}

// Sparse files read as the bytes they hold, their holes as zeros. The layouts cover a hole at the
// start, between data, and running to the end; holes longer and shorter than a read window (16 KB);
// a short last record after a hole; and data islands that straddle a window's edge.
TEST_F(HostDiskTest, SparseFilesReadAsTheirBytes) {
    struct Island {
        off_t at;
        std::size_t length;
    };
    struct Layout {
        const char* what;
        off_t size;
        std::vector<Island> islands;
    };
    const Layout layouts[] = {
        {"hole first", 200000, {{150000, 5000}}},
        {"holes between", 300000, {{0, 100}, {40000, 20000}, {16384 * 10 - 50, 100}, {299000, 1000}}},
        {"hole to the end", 100000, {{0, 5000}}},
        {"all hole", 70000, {}},
        {"short last record after a hole", 65536 + 200, {{65536 + 100, 100}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        std::string expected(static_cast<std::size_t>(layout.size), '\0');
        const int fd = open((root_ / "SPARSE").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, layout.size), 0);
        for (const Island& island : layout.islands) {
            std::string bytes(island.length, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>('a' + (island.at + static_cast<off_t>(i)) % 26);
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), island.at), static_cast<ssize_t>(bytes.size()));
            expected.replace(static_cast<std::size_t>(island.at), bytes.size(), bytes);
        }
        close(fd);
        HostDisk disk(drives_);
        FileControlBlock fcb = fcb_for("SPARSE     ");
        ASSERT_EQ(disk.open_file(fcb), result::kOk);
        std::array<std::uint8_t, 128> record;
        disk.set_transfer_address(record.data());
        std::string read_back;
        for (fcb.random_record = 0;; ++fcb.random_record) {
            const std::uint8_t answer = disk.random_read(fcb);
            if (answer == result::kEndOfFile) break;
            const std::size_t count = answer == result::kOk ? 128 : expected.size() % 128;
            read_back.append(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(count));
        }
        EXPECT_TRUE(read_back == expected)
            << "the bytes differ from offset "
            << std::mismatch(read_back.begin(), read_back.end(), expected.begin(), expected.end()).first -
                   read_back.begin();
        // Backwards, each record again, across the windows and holes already passed.
        for (std::uint32_t r = static_cast<std::uint32_t>(expected.size() / 128); r-- > 0;) {
            fcb.random_record = r;
            ASSERT_EQ(disk.random_read(fcb), result::kOk);
            ASSERT_TRUE(std::equal(record.begin(), record.end(), expected.begin() + r * 128))
                << "record " << r;
        }
        disk.close_file(fcb);
    }
}

TEST_F(HostDiskTest, OutputReplacesItsTargetOnlyAtCommit) {
    write_file(root_ / "OUT.TXT", "old contents");
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("OUT     TXT");
    EXPECT_EQ(disk.delete_file(fcb), result::kOk);
    EXPECT_EQ(read_file(root_ / "OUT.TXT"), "old contents") << "deleting leaves the target in place";
    write_records(disk, fcb, {"new", "more"});
    EXPECT_EQ(read_file(root_ / "OUT.TXT"), "old contents");
    const std::string temporary = disk.pending_temporary((root_ / "OUT.TXT").string());
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(directory_holding(temporary), root_) << "written beside its target";
    EXPECT_EQ(read_file(temporary).size(), 256u);
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"OUT.TXT", "b"})) << "the temporary has no name yet";

    // The program reading its own output back sees what it wrote.
    FileControlBlock again = fcb_for("OUT     TXT");
    ASSERT_EQ(disk.open_file(again), result::kOk);
    std::array<std::uint8_t, 128> record{};
    disk.set_transfer_address(record.data());
    again.random_record = 0;
    ASSERT_EQ(disk.random_read(again), result::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data())), "new");
    disk.close_file(again);

    disk.commit_outputs();
    const std::string written = read_file(root_ / "OUT.TXT");
    ASSERT_EQ(written.size(), 256u);
    EXPECT_EQ(written.substr(0, 3), "new");
    EXPECT_EQ(written.substr(128, 4), "more");
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"OUT.TXT", "b"}));
}

TEST_F(HostDiskTest, AnAbandonedOrUnfinishedRunLeavesTheTargetAsItWas) {
    write_file(root_ / "KEEP", "precious");
    {
        HostDisk disk(drives_);
        FileControlBlock fcb = fcb_for("KEEP       ");
        write_records(disk, fcb, {"replacement"});
        disk.abandon_outputs();
        disk.commit_outputs();
    }
    EXPECT_EQ(read_file(root_ / "KEEP"), "precious");
    {
        HostDisk disk(drives_);
        FileControlBlock fcb = fcb_for("KEEP       ");
        ASSERT_EQ(disk.create_file(fcb), result::kOk);
        // Destroyed with the output still open and nothing committed.
    }
    EXPECT_EQ(read_file(root_ / "KEEP"), "precious");
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"KEEP", "b"}));
}

// The temporaries a fatal signal removes are found through their directory, also when it was moved
// under the job: nothing of the output is left, where the directory now is or was.
TEST_F(HostDiskTest, AFatalSignalRemovesTemporariesOfAMovedDirectory) {
    TemporaryNaming named(true);
    HostDisk disk(drives_);
    FileControlBlock open_output = fcb_for("OPEN    TXT", 2);
    ASSERT_EQ(disk.create_file(open_output), result::kOk);
    FileControlBlock closed_output = fcb_for("CLOSED  TXT", 2);
    write_records(disk, closed_output, {"closed"});
    ASSERT_EQ(entries(root_ / "b").size(), 2u);
    fs::rename(root_ / "b", root_ / "moved");
    fs::create_directory(root_ / "b");
    platform::run_emergency_cleanup();
    EXPECT_EQ(entries(root_ / "moved"), std::vector<std::string>{});
    EXPECT_EQ(entries(root_ / "b"), std::vector<std::string>{});
}

TEST_F(HostDiskTest, AnOutputLeftOpenIsNotCommitted) {
    write_file(root_ / "KEEP", "precious");
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("KEEP       ");
    ASSERT_EQ(disk.create_file(fcb), result::kOk);
    disk.commit_outputs();
    EXPECT_EQ(read_file(root_ / "KEEP"), "precious");
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"KEEP", "b"}));
}

TEST_F(HostDiskTest, ANewFileTakesTheNameAsTypedAndAnExistingOneKeepsItsName) {
    write_file(root_ / "old.txt", "x");
    HostDisk disk(drives_);
    FileControlBlock existing = fcb_for("OLD     TXT");
    write_records(disk, existing, {"replaced"});
    FileControlBlock fresh = fcb_for("New     Txt");
    write_records(disk, fresh, {"fresh"});
    disk.commit_outputs();
    // In byte order "New.Txt" comes before "b" and "b" before "old.txt". The typed OLD.TXT found
    // old.txt and does not appear as a second file.
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"New.Txt", "b", "old.txt"}));
    EXPECT_EQ(read_file(root_ / "old.txt").substr(0, 8), "replaced");
}

// The bits a temporary is made with (0600), others, and the set-id bits, which a change of owner
// clears; another owner and group only where the program may give them (the super-user).
TEST_F(HostDiskTest, PermissionBitsAndOwnerOfTheReplacedFileAreKept) {
    const struct {
        mode_t mode;
        bool other_owner;
    } kTargets[] = {{0640, false}, {0600, false}, {0444, false}, {06750, false}, {06750, true}, {0600, true}};
    for (const auto& target : kTargets) {
        if (target.other_owner && geteuid() != 0) continue;
        SCOPED_TRACE(std::to_string(target.mode) + (target.other_owner ? " of another owner" : ""));
        write_file(root_ / "MODE", "x");
        if (target.other_owner) {
            ASSERT_EQ(chown((root_ / "MODE").c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod((root_ / "MODE").c_str(), target.mode), 0);
        struct stat before;
        ASSERT_EQ(stat((root_ / "MODE").c_str(), &before), 0);
        HostDisk disk(drives_);
        FileControlBlock fcb = fcb_for("MODE       ");
        write_records(disk, fcb, {"y"});
        disk.commit_outputs();
        struct stat st;
        ASSERT_EQ(stat((root_ / "MODE").c_str(), &st), 0);
        EXPECT_NE(st.st_ino, before.st_ino) << "renamed over, not copied in place";
        EXPECT_EQ(st.st_mode & 07777, target.mode);
        EXPECT_EQ(st.st_uid, before.st_uid);
        EXPECT_EQ(st.st_gid, before.st_gid);
        EXPECT_EQ(read_file(root_ / "MODE")[0], 'y');
        fs::remove(root_ / "MODE");
    }
}

TEST_F(HostDiskTest, ASymbolicLinkIsFollowedAndItsTargetReplaced) {
    fs::create_directory(root_ / "real");
    write_file(root_ / "real" / "data", "old");
    fs::create_symlink("real/data", root_ / "LINK");
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("LINK       ");
    write_records(disk, fcb, {"new"});
    EXPECT_EQ(directory_holding(disk.pending_temporary((root_ / "real" / "data").string())), root_ / "real");
    disk.commit_outputs();
    EXPECT_TRUE(fs::is_symlink(root_ / "LINK"));
    EXPECT_EQ(read_file(root_ / "real" / "data").substr(0, 3), "new");
}

// The result the in-place tests replace OUT.TXT on drive D: with: 100 records of 'r', written to its
// temporary and closed, waiting for the commit.
void write_result(HostDisk& host) {
    FileControlBlock fcb = fcb_for("OUT     TXT", 4);
    ASSERT_EQ(host.create_file(fcb), result::kOk);
    std::array<std::uint8_t, 128> record;
    record.fill('r');
    host.set_transfer_address(record.data());
    for (std::uint32_t i = 0; i < 100; ++i) {
        fcb.random_record = i;
        ASSERT_EQ(host.random_write(fcb), result::kOk);
    }
    host.close_file(fcb);
}

// The names in the directory other than the given ones: temporaries left or kept.
std::vector<std::string> names_besides(const fs::path& directory, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const std::string& name : entries(directory))
        if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    return others;
}

// Each case runs with unnamed temporaries (false) and with temporaries named from the start (true).
class HostDiskNamingTest : public HostDiskTest, public ::testing::WithParamInterface<bool> {};

// A writer in the directory swaps the temporary's name for a symbolic link just before the rename:
// the target does not become that link, the file it leads to is not touched, and the result is kept
// under a fresh name that the report gives.
TEST_P(HostDiskNamingTest, ATemporarySwappedForASymbolicLinkReplacesNothing) {
    TemporaryNaming naming(GetParam());
    write_file(root_ / "OUT.TXT", "old contents");
    write_file(root_ / "ELSEWHERE", "not to be touched");
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("OUT     TXT");
    write_records(disk, fcb, {"new"});
    EXPECT_EQ(entries(root_).size(), GetParam() ? 4u : 3u) << "only a named temporary is seen before";
    std::string swapped;
    platform::call_before_rename([&](const std::string& path) {
        swapped = fs::path(path).filename().string();
        fs::create_symlink(root_ / "ELSEWHERE", root_ / "SWAP");
        fs::rename(root_ / "SWAP", path);
    });
    EXPECT_FALSE(disk.commit_outputs());
    EXPECT_FALSE(fs::is_symlink(root_ / "OUT.TXT"));
    EXPECT_EQ(read_file(root_ / "OUT.TXT"), "old contents");
    EXPECT_EQ(read_file(root_ / "ELSEWHERE"), "not to be touched");
    ASSERT_FALSE(swapped.empty());
    const std::vector<std::string> kept = names_besides(root_, {"ELSEWHERE", "OUT.TXT", "b", swapped});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind(".OUT.TXT.talven-", 0), 0u) << kept[0];
    EXPECT_EQ(read_file(root_ / kept[0]), "new" + std::string(125, '\0'));
    EXPECT_EQ(host_reports(), "talven-sort: " + (root_ / "OUT.TXT").string() + " was not replaced (" +
                                  (root_ / swapped).string() +
                                  " was changed under the job); the result is in " +
                                  (root_ / kept[0]).string() + "\n");
}

// The temporary's name removed under the job: the result, still at hand through its descriptor, is
// copied into the target, which keeps its inode, and nothing is left beside it.
TEST_P(HostDiskNamingTest, ATemporaryRemovedUnderTheJobIsCopiedInPlace) {
    TemporaryNaming naming(GetParam());
    write_file(root_ / "OUT.TXT", "old contents");
    struct stat before;
    ASSERT_EQ(stat((root_ / "OUT.TXT").c_str(), &before), 0);
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("OUT     TXT");
    write_records(disk, fcb, {"new", "more"});
    platform::call_before_rename([](const std::string& path) { fs::remove(path); });
    EXPECT_TRUE(disk.commit_outputs());
    EXPECT_EQ(read_file(root_ / "OUT.TXT"), "new" + std::string(125, '\0') + "more" + std::string(124, '\0'));
    struct stat after;
    ASSERT_EQ(stat((root_ / "OUT.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"OUT.TXT", "b"}));
    EXPECT_EQ(host_reports(), "");
}

INSTANTIATE_TEST_SUITE_P(HostDisk, HostDiskNamingTest, ::testing::Bool(),
                         [](const auto& named) { return named.param ? "Named" : "Unnamed"; });

// What committing an output to OUT.TXT or NEW.TXT leaves in the directory, the names of kept results
// shown without their random letters.
struct Committed {
    bool placed;
    std::vector<std::string> files; // each name with its bytes and permission bits
    bool operator==(const Committed&) const = default;
};

// The unnamed temporary named through /proc and by its descriptor: the same files, bits and reports,
// the target replaced, a new file made, and a result kept when its name is changed under the job.
TEST_F(HostDiskTest, TemporariesNamedByTheirDescriptorEndAsThoseNamedThroughProc) {
    const auto commit = [this](platform::Naming way, const char* eleven, bool swapped) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "b");
        write_file(root_ / "OUT.TXT", "old contents");
        chmod((root_ / "OUT.TXT").c_str(), 0640);
        write_file(root_ / "ELSEWHERE", "not to be touched");
        platform::name_temporaries(way);
        TemporaryNaming unnamed(false);
        HostDisk disk(drives_);
        FileControlBlock fcb = fcb_for(eleven);
        write_records(disk, fcb, {"new", "more"});
        if (swapped)
            platform::call_before_rename([&](const std::string& path) {
                fs::create_symlink(root_ / "ELSEWHERE", root_ / "SWAP");
                fs::rename(root_ / "SWAP", path);
            });
        Committed c{disk.commit_outputs(), {}};
        platform::name_temporaries(platform::kNaming);
        for (const std::string& name : entries(root_)) {
            struct stat st {};
            lstat((root_ / name).c_str(), &st);
            const bool kept = name.rfind(".OUT.TXT.talven-", 0) == 0;
            c.files.push_back((kept ? std::string(".OUT.TXT.talven-*") : name) + " " +
                              std::to_string(st.st_mode & 07777) + " " +
                              (fs::is_regular_file(root_ / name) ? read_file(root_ / name) : ""));
        }
        std::sort(c.files.begin(), c.files.end());
        host_reports();
        return c;
    };
    for (const auto& [eleven, swapped] :
         {std::pair{"OUT     TXT", false}, std::pair{"NEW     TXT", false}, std::pair{"OUT     TXT", true}}) {
        SCOPED_TRACE(std::string(eleven) + (swapped ? ", swapped" : ""));
        const std::uint64_t by_descriptor = platform::temporaries_named_by_descriptor();
        const Committed through_proc = commit(platform::Naming::ThroughProc, eleven, swapped);
        EXPECT_EQ(platform::temporaries_named_by_descriptor(), by_descriptor);
        const Committed by_its_descriptor = commit(platform::Naming::ByDescriptor, eleven, swapped);
        EXPECT_GT(platform::temporaries_named_by_descriptor(), by_descriptor);
        EXPECT_EQ(through_proc.placed, !swapped);
        EXPECT_EQ(through_proc, by_its_descriptor);
    }
}

TEST_F(HostDiskTest, AFifoIsWrittenInPlace) {
    ASSERT_EQ(mkfifo((root_ / "PIPE").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO waits for the other end, so the reader needs a thread of its own and must be
    // started before the disk opens the FIFO for writing.
    std::thread reader([&] { received = read_file(root_ / "PIPE"); });
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("PIPE       ");
    write_records(disk, fcb, {"first", "second"});
    // The reader ends only when the writer closes, which write_records has done by now. Joining
    // also makes it valid to look at the received string from this thread.
    reader.join();
    ASSERT_EQ(received.size(), 256u);
    EXPECT_EQ(received.substr(0, 5), "first");
    EXPECT_EQ(received.substr(128, 6), "second");
    disk.commit_outputs();
    EXPECT_TRUE(fs::is_fifo(root_ / "PIPE"));
}

TEST_F(HostDiskTest, AFifoWhoseReaderLeftIsAWriteFaultNotASignal) {
    ASSERT_EQ(mkfifo((root_ / "PIPE").c_str(), 0600), 0);
    std::thread reader([&] {
        std::ifstream in(root_ / "PIPE", std::ios::binary);
        char c;
        in.get(c);
    });
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("PIPE       ");
    ASSERT_EQ(disk.create_file(fcb), result::kOk);
    std::array<std::uint8_t, 128> record{};
    disk.set_transfer_address(record.data());
    std::uint8_t last = result::kOk;
    for (std::uint32_t i = 0; i < 1000 && last == result::kOk; ++i) {
        fcb.random_record = i;
        last = disk.random_write(fcb);
    }
    reader.join();
    EXPECT_EQ(last, result::kWriteFault);
    disk.close_file(fcb);
}

TEST_F(HostDiskTest, AVanishedDriveDirectoryIsNotReady) {
    fs::remove(root_ / "b");
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("DATA       ", 2);
    EXPECT_EQ(disk.open_file(fcb), result::kFailed) << "without a handler the failure is returned";
    std::vector<int> codes;
    disk.set_critical_error_handler([&](std::uint8_t code) { codes.push_back(code); });
    EXPECT_EQ(disk.open_file(fcb), result::kFailed);
    EXPECT_EQ(disk.create_file(fcb), result::kFailed);
    EXPECT_EQ(codes,
              (std::vector<int>{platform::critical_error::kNotReady, platform::critical_error::kNotReady}));
}

TEST_F(HostDiskTest, AFileTheUserMayNotWriteIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    write_file(root_ / "LOCKED", "x");
    chmod((root_ / "LOCKED").c_str(), 0444);
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("LOCKED     ");
    EXPECT_EQ(disk.create_file(fcb), result::kFailed);
    chmod(root_.c_str(), 0555);
    FileControlBlock fresh = fcb_for("FRESH      ");
    EXPECT_EQ(disk.create_file(fresh), result::kFailed);
    chmod(root_.c_str(), 0755);
}

// Records are read and written many at a time underneath; in any order, each is still exactly the
// file's bytes at its place.
TEST_F(HostDiskTest, RecordsInAnyOrderAcrossManyWindows) {
    std::string bytes(40000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 128) % 251);
    write_file(root_ / "IN", bytes);
    HostDisk disk(drives_);
    FileControlBlock in = fcb_for("IN         ");
    ASSERT_EQ(disk.open_file(in), result::kOk);
    std::array<std::uint8_t, 128> record;
    disk.set_transfer_address(record.data());
    const std::uint32_t last = 312; // 40000 = 312 records and 64 bytes
    std::vector<std::uint32_t> order;
    for (std::uint32_t r = 0; r <= last + 1; ++r)
        order.push_back(r);
    for (std::uint32_t r : {200u, 3u, 312u, 128u, 127u, 0u, 313u, 250u})
        order.push_back(r);
    for (std::uint32_t r : order) {
        SCOPED_TRACE(r);
        in.random_record = r;
        const std::uint8_t got = disk.random_read(in);
        if (r > last) {
            EXPECT_EQ(got, result::kEndOfFile);
            continue;
        }
        const std::string expected = bytes.substr(r * 128, 128);
        EXPECT_EQ(got, r == last ? result::kPartial : result::kOk);
        EXPECT_EQ(std::string(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
    }
    disk.close_file(in);

    // Written in order, then one record again and one far beyond, the file is what was written.
    FileControlBlock out = fcb_for("OUT        ");
    ASSERT_EQ(disk.create_file(out), result::kOk);
    std::vector<std::uint32_t> writes;
    for (std::uint32_t k = 0; k < 300; ++k)
        writes.push_back(k);
    writes.push_back(5);
    writes.push_back(399);
    std::string expected(400 * 128, '\0');
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const std::uint32_t r = writes[k];
        record.fill(static_cast<std::uint8_t>(k + 1));
        std::copy(record.begin(), record.end(), expected.begin() + static_cast<std::ptrdiff_t>(r) * 128);
        out.random_record = r;
        ASSERT_EQ(disk.random_write(out), result::kOk) << r;
    }
    EXPECT_EQ(out.file_size, 400u * 128);
    disk.close_file(out);
    disk.commit_outputs();
    EXPECT_EQ(read_file(root_ / "OUT"), expected);
}

// In the text mode every record of a Unix file, in any order, is what the exact mode reads from the
// file's machine form: the same result and the same 128 bytes, zero fill included. The files cross
// the boundaries of the windows read at once: a carriage return last in one window and its line feed
// first in the next, a line feed last in a window.
TEST_F(HostDiskTest, AUnixTextFileReadsAsItsMachineFormDoesExactly) {
    std::string random(40000, ' ');
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = "ab\n\r,\0\x1a\n"[(i * 7919 + i / 13) % 8];
    const std::string files[] = {
        "",
        "banana\napple\ncherry\n",
        "no line end at all",
        "ends in a carriage return\r",
        std::string(16383, 'w') + "\r\n" + std::string(100, 'v') + "\n",
        std::string(16383, 'w') + "\n" + std::string(16384, 'v'),
        std::string(9000, '\n'),
        random,
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file.size());
        write_file(root_ / "UNIX", file);
        const std::string machine = machine_form(file);
        write_file(root_ / "MACHINE", machine);
        HostDisk text_disk(drives_, HostText::Unix);
        HostDisk exact_disk(drives_, HostText::Exact);
        FileControlBlock text_fcb = fcb_for("UNIX       ");
        FileControlBlock exact_fcb = fcb_for("MACHINE    ");
        ASSERT_EQ(text_disk.open_file(text_fcb), result::kOk);
        ASSERT_EQ(exact_disk.open_file(exact_fcb), result::kOk);
        std::array<std::uint8_t, 128> text_record, exact_record;
        text_disk.set_transfer_address(text_record.data());
        exact_disk.set_transfer_address(exact_record.data());
        const auto last = static_cast<std::uint32_t>(machine.size() / 128);
        std::vector<std::uint32_t> order;
        for (std::uint32_t r = 0; r <= last + 1; ++r)
            order.push_back(r);
        for (std::uint32_t r : {last, 0u, last / 2, 200u, 129u, 128u, last + 3})
            order.push_back(r);
        for (std::uint32_t r : order) {
            SCOPED_TRACE(r);
            text_record.fill(0xEE);
            exact_record.fill(0xDD);
            text_fcb.random_record = r;
            exact_fcb.random_record = r;
            const std::uint8_t exact_result = exact_disk.random_read(exact_fcb);
            ASSERT_EQ(text_disk.random_read(text_fcb), exact_result);
            if (exact_result != result::kEndOfFile) {
                ASSERT_EQ(text_record, exact_record);
            }
        }
        text_disk.close_file(text_fcb);
        exact_disk.close_file(exact_fcb);
    }
}

// A huge Unix file is read as far as its records are asked for, never as a whole: its first records
// come at once from a sparse file of six gigabytes.
TEST_F(HostDiskTest, AHugeUnixTextFileIsReadOnlyAsFarAsAsked) {
    write_file(root_ / "HUGE", "b\na\n");
    fs::resize_file(root_ / "HUGE", 6ull << 30);
    const auto started = std::chrono::steady_clock::now();
    HostDisk disk(drives_, HostText::Unix);
    FileControlBlock fcb = fcb_for("HUGE       ");
    ASSERT_EQ(disk.open_file(fcb), result::kOk);
    std::array<std::uint8_t, 128> record;
    disk.set_transfer_address(record.data());
    for (fcb.random_record = 0; fcb.random_record < 100; ++fcb.random_record)
        ASSERT_EQ(disk.random_read(fcb), result::kOk);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    fcb.random_record = 0;
    ASSERT_EQ(disk.random_read(fcb), result::kOk);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 7), std::string("b\r\na\r\n\0", 7));
    disk.close_file(fcb);
}

// Written in the text mode, an output holds lines ended by a line feed and no end mark; before the
// commit this run reads it back in the machine's form, and the target changes only at the commit.
TEST_F(HostDiskTest, AnOutputInTheTextModeIsStoredAsUnixText) {
    write_file(root_ / "OUT.TXT", "old contents\n");
    std::string lines;
    for (int i = 0; i < 700; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    std::string unix_lines;
    for (int i = 0; i < 700; ++i)
        unix_lines += "line " + std::to_string(i) + "\n";
    HostDisk disk(drives_, HostText::Unix);
    FileControlBlock out = fcb_for("OUT     TXT");
    write_records(disk, out, channel_records(lines + "\x1a"));
    EXPECT_EQ(read_file(root_ / "OUT.TXT"), "old contents\n");

    FileControlBlock in = fcb_for("OUT     TXT");
    ASSERT_EQ(disk.open_file(in), result::kOk);
    std::array<std::uint8_t, 128> record;
    disk.set_transfer_address(record.data());
    std::string read_back;
    for (in.random_record = 0; disk.random_read(in) != result::kEndOfFile; ++in.random_record)
        read_back.append(record.begin(), record.end());
    disk.close_file(in);
    const std::string machine = machine_form(unix_lines);
    EXPECT_EQ(read_back, machine + std::string(127 - (machine.size() - 1) % 128, '\0'));

    disk.commit_outputs();
    EXPECT_EQ(read_file(root_ / "OUT.TXT"), unix_lines);
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"OUT.TXT", "b"}));
}

TEST_F(HostDiskTest, AFifoInTheTextModeIsConvertedBothWays) {
    ASSERT_EQ(mkfifo((root_ / "PIPE").c_str(), 0600), 0);
    HostDisk disk(drives_, HostText::Unix);
    std::thread writer([&] { write_file(root_ / "PIPE", "b\na\n"); });
    FileControlBlock in = fcb_for("PIPE       ");
    ASSERT_EQ(disk.open_file(in), result::kOk);
    std::array<std::uint8_t, 128> record;
    disk.set_transfer_address(record.data());
    EXPECT_EQ(disk.random_read(in), result::kPartial);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 7), "b\r\na\r\n\x1a");
    EXPECT_TRUE(std::all_of(record.begin() + 7, record.end(), [](std::uint8_t b) { return b == 0; }));
    ++in.random_record;
    EXPECT_EQ(disk.random_read(in), result::kEndOfFile);
    disk.close_file(in);
    writer.join();

    std::string received;
    std::thread reader([&] { received = read_file(root_ / "PIPE"); });
    FileControlBlock out = fcb_for("PIPE       ");
    write_records(disk, out, channel_records(std::string(200, 'x') + "\r\ny\r\n\x1a"));
    reader.join();
    EXPECT_EQ(received, std::string(200, 'x') + "\ny\n");

    // Without an end mark, a carriage return last of all is only known to end the text at the close.
    std::thread second_reader([&] { received = read_file(root_ / "PIPE"); });
    FileControlBlock again = fcb_for("PIPE       ");
    write_records(disk, again, {std::string(127, 'z') + "\r"});
    second_reader.join();
    EXPECT_EQ(received, std::string(127, 'z') + "\r");
}

// A small tmpfs for real disk-full and read-only cases.
class HostDiskTmpfsTest : public HostDiskTest {
  protected:
    void SetUp() override {
        // Comes first because it creates root_, under which the mount point is made.
        HostDiskTest::SetUp();
        mount_point_ = root_ / "mnt";
        fs::create_directory(mount_point_);
        // Mounting needs a privilege that ordinary users lack, so a refusal skips the test and
        // does not fail it.
        if (mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            // Saved at once, since later calls may change errno before the message is put
            // together.
            const int error = errno;
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(error);
        }
        mounted_ = true;
        drives_.directory[4] = mount_point_.string();
    }
    void TearDown() override {
        // The mount has to go before the base class deletes the tree, as a mount point cannot be
        // removed. MNT_DETACH takes it away even when a file on it is still open.
        if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
        HostDiskTest::TearDown();
    }
    fs::path mount_point_;
    // Set only after the mount succeeded, because TearDown also runs after a skipped SetUp and
    // must not unmount what was never mounted.
    bool mounted_ = false;
};

TEST_F(HostDiskTmpfsTest, ADiskRunningFullIsReportedAndNothingIsReplaced) {
    write_file(mount_point_ / "FULL", "before");
    HostDisk disk(drives_);
    FileControlBlock fcb = fcb_for("FULL       ", 4);
    ASSERT_EQ(disk.create_file(fcb), result::kOk);
    std::array<std::uint8_t, 128> record;
    record.fill('r');
    disk.set_transfer_address(record.data());
    std::uint8_t last = result::kOk;
    std::uint32_t written = 0;
    for (; written < 10000; ++written) {
        fcb.random_record = written;
        last = disk.random_write(fcb);
        if (last != result::kOk) break;
    }
    EXPECT_EQ(last, result::kDiskFull);
    const std::string temporary = disk.pending_temporary((mount_point_ / "FULL").string());
    EXPECT_EQ(fs::file_size(temporary), written * 128u) << "only whole records stay";
    disk.close_file(fcb);
    disk.commit_outputs();
    EXPECT_EQ(read_file(mount_point_ / "FULL"), "before") << "a file whose disk ran full replaces nothing";
    EXPECT_EQ(entries(mount_point_), std::vector<std::string>{"FULL"});

    // Records kept back and written together: the disk still refuses the first record it cannot
    // hold, the same one as when every record is written alone.
    const int fd = ::open((mount_point_ / "RAW").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::uint32_t fit = 0;
    while (pwrite(fd, record.data(), 128, static_cast<off_t>(fit) * 128) == 128)
        ++fit;
    ::close(fd);
    EXPECT_EQ(written, fit);
}

// In the text mode as well the disk refuses the very record it cannot hold: records without line
// ends store all their 128 bytes, so as many fit as in the exact mode.
TEST_F(HostDiskTmpfsTest, ADiskRunningFullInTheTextModeRefusesTheRecordThatDoesNotFit) {
    write_file(mount_point_ / "FULL", "before\n");
    std::array<std::uint8_t, 128> record;
    record.fill('r');
    const int fd = ::open((mount_point_ / "RAW").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::uint32_t fit = 0;
    while (pwrite(fd, record.data(), 128, static_cast<off_t>(fit) * 128) == 128)
        ++fit;
    ::close(fd);
    fs::remove(mount_point_ / "RAW");

    HostDisk disk(drives_, HostText::Unix);
    FileControlBlock fcb = fcb_for("FULL       ", 4);
    ASSERT_EQ(disk.create_file(fcb), result::kOk);
    disk.set_transfer_address(record.data());
    std::uint8_t last = result::kOk;
    std::uint32_t written = 0;
    for (; written < 10000; ++written) {
        fcb.random_record = written;
        last = disk.random_write(fcb);
        if (last != result::kOk) break;
    }
    EXPECT_EQ(last, result::kDiskFull);
    EXPECT_EQ(written, fit);
    const std::string temporary = disk.pending_temporary((mount_point_ / "FULL").string());
    EXPECT_EQ(fs::file_size(temporary), written * 128u);
    disk.close_file(fcb);
    disk.commit_outputs();
    EXPECT_EQ(read_file(mount_point_ / "FULL"), "before\n");
    EXPECT_EQ(entries(mount_point_), std::vector<std::string>{"FULL"});
}

TEST_F(HostDiskTmpfsTest, AReadOnlyDiskIsWriteProtected) {
    write_file(mount_point_ / "RO", "kept");
    ASSERT_EQ(mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
        << std::strerror(errno);
    HostDisk disk(drives_);
    std::vector<int> codes;
    disk.set_critical_error_handler([&](std::uint8_t code) { codes.push_back(code); });
    FileControlBlock out = fcb_for("RO         ", 4);
    EXPECT_EQ(disk.create_file(out), result::kFailed);
    FileControlBlock fresh = fcb_for("NEW        ", 4);
    EXPECT_EQ(disk.create_file(fresh), result::kFailed);
    EXPECT_EQ(codes, (std::vector<int>{platform::critical_error::kWriteProtected,
                                       platform::critical_error::kWriteProtected}));
    FileControlBlock in = fcb_for("RO         ", 4);
    EXPECT_EQ(disk.open_file(in), result::kOk) << "reading is still allowed";
    disk.close_file(in);
    EXPECT_EQ(read_file(mount_point_ / "RO"), "kept");
}

// ---- The copy into a target in place, on small disks ----

// A target the result is copied into (it has a second hard link), made by `make` at the path: bytes,
// or bytes with a hole (a sparse file), shorter or longer than the result of 100 records.
struct InPlaceCase {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool full;     // the disk is filled once the result is written, before the commit
    bool replaced; // else the target must stay byte for byte as it was
};

void make_bytes(const fs::path& path, std::size_t size) {
    write_file(path, std::string(size, 'o'));
}

// Bytes at the start and at 64 KB, a hole between them where the result's bytes would go.
void make_sparse(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "tail", 4, 64 * 1024), 4);
    ::close(fd);
}

const InPlaceCase kInPlaceCases[] = {
    {"ShorterWithRoom", [](const fs::path& p) { make_bytes(p, 1000); }, false, true},
    {"ShorterOnAFullDisk", [](const fs::path& p) { make_bytes(p, 1000); }, true, false},
    // A longer target holds the room already: the result fits on a full disk, and the rest is cut.
    {"LongerOnAFullDisk", [](const fs::path& p) { make_bytes(p, 40 * 1024); }, true, true},
    {"SparseWithRoom", make_sparse, false, true},
    {"SparseOnAFullDisk", make_sparse, true, false},
};

using DiskKind = test_support::SmallDisk::Kind;

// On a tmpfs, which sets the room aside when asked, and on ext2, which cannot, so that the target's
// holes are filled and the part beyond its end is written first: without the room the target keeps
// every byte and its length, the report names the full disk, and the result is kept beside it.
class HostDiskInPlaceTest : public ::testing::TestWithParam<std::tuple<DiskKind, InPlaceCase>> {};

TEST_P(HostDiskInPlaceTest, TheTargetGetsTheWholeResultOrStaysAsItWas) {
    const auto& [kind, place] = GetParam();
    test_support::SmallDisk disk(kind, kind == DiskKind::Tmpfs ? "size=256k" : "512");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path root = disk.dir().path();
    place.make(root / "OUT.TXT");
    fs::create_hard_link(root / "OUT.TXT", root / "LINKED");
    const std::string old = read_file(root / "OUT.TXT");
    struct stat before;
    ASSERT_EQ(stat((root / "OUT.TXT").c_str(), &before), 0);
    platform::DriveTable drives;
    drives.directory[4] = root.string();
    {
        HostDisk host(drives);
        ASSERT_NO_FATAL_FAILURE(write_result(host));
        if (place.full) disk.fill("FILLER");
        EXPECT_EQ(host.commit_outputs(), place.replaced);
    }
    const std::string result(100 * 128, 'r');
    struct stat after;
    ASSERT_EQ(stat((root / "OUT.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    const std::vector<std::string> kept = names_besides(root, {"FILLER", "LINKED", "OUT.TXT", "lost+found"});
    if (place.replaced) {
        EXPECT_EQ(read_file(root / "OUT.TXT"), result);
        EXPECT_EQ(kept, std::vector<std::string>{});
        EXPECT_EQ(host_reports(), "");
        return;
    }
    EXPECT_TRUE(read_file(root / "OUT.TXT") == old) << "the old bytes were changed";
    EXPECT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(root / kept[0]), result);
    EXPECT_EQ(host_reports(), "talven-sort: " + (root / "OUT.TXT").string() +
                                  " was not replaced (No space left on device); the result is in " +
                                  (root / kept[0]).string() + "\n");
}

// A file-size limit that only the copy meets (set once the temporary is written), as a full disk: the
// room is refused before the target changes, on a tmpfs by the reservation and on ext2 by the part
// beyond the target's end written first. The target keeps every byte, the result is kept beside it.
class HostDiskSizeLimitTest : public ::testing::TestWithParam<DiskKind> {};

TEST_P(HostDiskSizeLimitTest, ACopyOverTheLimitLeavesTheTargetAsItWas) {
    const DiskKind kind = GetParam();
    test_support::SmallDisk disk(kind, kind == DiskKind::Tmpfs ? "size=256k" : "512");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path root = disk.dir().path();
    const std::string old(1000, 'o');
    write_file(root / "OUT.TXT", old);
    fs::create_hard_link(root / "OUT.TXT", root / "LINKED");
    platform::DriveTable drives;
    drives.directory[4] = root.string();
    bool placed = true;
    {
        HostDisk host(drives);
        ASSERT_NO_FATAL_FAILURE(write_result(host));
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const rlimit limit{4096, before.rlim_max};
        const auto disposition = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        placed = host.commit_outputs();
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, disposition);
    }
    EXPECT_FALSE(placed);
    const std::vector<std::string> kept = names_besides(root, {"LINKED", "OUT.TXT", "lost+found"});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(read_file(root / kept[0]) == std::string(100 * 128, 'r')) << "the result was not kept whole";
    EXPECT_EQ(read_file(root / "OUT.TXT"), old);
    EXPECT_EQ(host_reports(), "talven-sort: " + (root / "OUT.TXT").string() +
                                  " was not replaced (File too large); the result is in " +
                                  (root / kept[0]).string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(HostDisk, HostDiskSizeLimitTest, ::testing::Values(DiskKind::Tmpfs, DiskKind::Ext2),
                         [](const auto& disk_kind) {
                             return std::string(disk_kind.param == DiskKind::Tmpfs ? "Tmpfs" : "Ext2");
                         });

INSTANTIATE_TEST_SUITE_P(HostDisk, HostDiskInPlaceTest,
                         ::testing::Combine(::testing::Values(DiskKind::Tmpfs, DiskKind::Ext2),
                                            ::testing::ValuesIn(kInPlaceCases)),
                         [](const auto& disk_and_case) {
                             return std::string(std::get<0>(disk_and_case.param) == DiskKind::Tmpfs
                                                    ? "Tmpfs"
                                                    : "Ext2") +
                                    std::get<1>(disk_and_case.param).what;
                         });

} // namespace
