// The disk services over host files: drive C: is the working directory, a letter A-Y the directory
// in TALVEN_DRIVE_<letter>, an 8+3 name one file in it. Created files are written beside their
// targets and replace them only at commit, so a run that does not end normally changes no file.
#pragma once

#include "platform/disk.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

// Drive number (1 = A, ... 25 = Y) to its directory; a drive without one has no files.
struct DriveTable {
    std::array<std::optional<std::string>, 26> directory;
};

// C: = the working directory, then every TALVEN_DRIVE_<letter> that is set and not empty.
DriveTable drives_from_environment();

// The host name of an 8+3 name: each part with its trailing blanks removed, joined by a dot when the
// extension is not blank. None for a blank name or a byte that no file name may hold (below 0x20,
// / \ " * + , . : ; < = > ? [ ] |), so no name can reach outside its drive's directory.
std::optional<std::string> host_file_name(const FileControlBlock& fcb);

class HostDisk : public DiskServices {
  public:
    explicit HostDisk(DriveTable drives = drives_from_environment());
    ~HostDisk() override; // what was never committed is abandoned
    HostDisk(const HostDisk&) = delete;
    HostDisk& operator=(const HostDisk&) = delete;

    std::uint8_t current_drive() override { return 2; } // C:
    void set_transfer_address(std::uint8_t* record) override { transfer_ = record; }
    // An existing file is found without regard to letter case, an exact match first.
    std::uint8_t open_file(FileControlBlock& fcb) override;
    // Forgets what this run has written under the name; the file on the host stays until a commit
    // replaces it.
    std::uint8_t delete_file(FileControlBlock& fcb) override;
    // Replaces the existing file of that name (found as for opening, symbolic links followed), or
    // makes a new one with the name as typed. A FIFO or device is written in place.
    std::uint8_t create_file(FileControlBlock& fcb) override;
    std::uint8_t close_file(FileControlBlock& fcb) override;
    std::uint8_t random_read(FileControlBlock& fcb) override;
    std::uint8_t random_write(FileControlBlock& fcb) override;
    void set_critical_error_handler(CriticalErrorHandler handler) override { handler_ = std::move(handler); }
    void commit_outputs() override;
    void abandon_outputs() override;

    // The temporary that stands for a target not yet committed ("" for none); for tests.
    std::string pending_temporary(const std::string& target) const;

  private:
    // Records go to and from a regular file in windows of many at once, since one system call a
    // record costs more than all the rest of the work. An output keeps its records back only while
    // its disk has room to spare; short of room, every record is written as it comes, so that a full
    // disk refuses the very record it cannot hold. (A user's quota is not seen that way: running
    // over it refuses a later record, or the closing, and the output is never put in place.)
    struct OpenFile {
        OpenFile(int file, bool for_output, bool in_sequence, std::string temporary_path,
                 std::string target_path)
            : fd(file), output(for_output), sequential(in_sequence), temporary(std::move(temporary_path)),
              target(std::move(target_path)) {}
        int fd = -1;
        bool output = false;
        bool sequential = false; // a FIFO or device: no positions, records follow one another
        bool failed = false;     // a record write ran out of space: never committed
        std::string temporary;   // outputs written beside their target; empty when in place
        std::string target;
        std::vector<std::uint8_t> window; // an input's bytes from window_start, read at once
        off_t window_start = 0;
        bool window_at_end = false;     // the window reaches the file's end
        std::vector<std::uint8_t> held; // an output's records from held_start, not yet written
        off_t held_start = 0;
        bool one_by_one = false; // short of room: every record is written as it comes
    };
    struct Pending {
        std::string temporary;
        bool failed = false;
    };

    std::optional<std::string> drive_directory(std::uint8_t drive);
    std::optional<std::string> target_for(FileControlBlock& fcb);
    bool critical(std::uint8_t code);
    OpenFile* file_of(const FileControlBlock& fcb);
    void attach(FileControlBlock& fcb, OpenFile file);
    std::uint8_t create_in_place(FileControlBlock& fcb, const std::string& target);
    void drop_pending(const std::string& target);
    void discard_open_outputs();
    enum class Holding { Held, Alone, Failed };
    bool write_held(OpenFile& file);
    Holding hold_record(OpenFile& file, off_t offset);

    DriveTable drives_;
    std::uint8_t* transfer_ = nullptr;
    CriticalErrorHandler handler_;
    std::uint32_t next_handle_ = 1;
    std::map<std::uint32_t, OpenFile> files_;
    std::map<std::string, Pending> pending_; // closed outputs by target, in the order of their names
};

} // namespace platform
