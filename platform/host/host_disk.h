// The disk services over host files: drive C: is the working directory, a letter A-Y the directory
// in TALVEN_DRIVE_<letter>, an 8+3 name one file in it. Created files are written beside their
// targets and replace them only at commit, so a run that does not end normally changes no file.
#pragma once

#include "platform/host/host_file_calls.h"
#include "platform/host/host_naming.h"
#include "platform/host/pending_outputs.h"
#include "platform/host/record_window.h"
#include "platform/pc/disk.h"
#include "platform/pc/unix_text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class HostDisk : public DiskServices {
  public:
    // In the Unix text mode every disk file, read or written, is a Unix text file on the host.
    explicit HostDisk(DriveTable drives = drives_from_environment(),
                      HostText text = host_text_from_environment());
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
    bool commit_outputs() override;
    void abandon_outputs() override;

    // For tests: the temporary that stands for a target not yet committed, as a path that reads it
    // (its name, or its descriptor's entry in /proc while it has none); "" for none.
    std::string pending_temporary(const std::string& target) const;

  private:
    struct OpenFile {
        OpenFile(int file, bool for_output, bool in_sequence, HostText text, Temporary beside,
                 std::string target_path, off_t size = std::numeric_limits<off_t>::max())
            : records(file, in_sequence, text, size), output(for_output), temporary(std::move(beside)),
              target(std::move(target_path)) {}
        RecordWindow records;
        bool output = false;
        bool failed = false; // a record write ran out of space: never committed
        Temporary temporary; // outputs written beside their target; no descriptor when in place
        std::string target;
    };

    std::optional<std::string> drive_directory(std::uint8_t drive);
    // The resolved host path an FCB names, and what lstat gave for it where the lookup saw it already.
    struct Target {
        std::string path;
        std::optional<struct stat> seen;
    };
    std::optional<Target> target_for(FileControlBlock& fcb);
    bool critical(std::uint8_t code);
    void critical(DiskCall call, int error);
    OpenFile* file_of(const FileControlBlock& fcb);
    void attach(FileControlBlock& fcb, OpenFile file);
    std::uint8_t open_pending(FileControlBlock& fcb, const Temporary& pending, const std::string& target);
    std::uint8_t create_in_place(FileControlBlock& fcb, const std::string& target);
    void discard_open_outputs();

    DriveTable drives_;
    HostText text_;
    std::uint8_t* transfer_ = nullptr;
    CriticalErrorHandler handler_;
    std::uint32_t next_handle_ = 1;
    std::map<std::uint32_t, OpenFile> files_;
    PendingOutputs pending_;
};

} // namespace platform
