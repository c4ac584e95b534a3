// The disk operating system's file services through a file control block, moving whole 128-byte
// records through the transfer area; and the critical-error call-back for faults of the disk itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace platform {

inline constexpr int kRecordSize = 128;

// The 37-byte file control block, field by field.
struct FileControlBlock {
    std::uint8_t drive = 0; // 0 = current drive, 1 = A, ... 25 = Y
    std::array<std::uint8_t, 8> name{};
    std::array<std::uint8_t, 3> extension{};
    std::uint16_t current_block = 0;
    std::uint16_t record_size = 0;
    std::uint32_t file_size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::array<std::uint8_t, 8> reserved{}; // the services keep their own handle here
    std::uint8_t current_record = 0;
    std::uint32_t random_record = 0;
};

// Results as the services give them.
namespace disk_result {
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kFailed = 0xFF;       // open: not found; create: refused
inline constexpr std::uint8_t kEndOfFile = 0x01;    // random read: nothing read
inline constexpr std::uint8_t kPartial = 0x03;      // random read: partial last record, rest zero
inline constexpr std::uint8_t kDiskFull = 0x01;     // random write
inline constexpr std::uint8_t kWriteFault = 0x03;   // random write: mapped to error::kDeviceIoError
inline constexpr std::uint8_t kWriteRefused = 0x05; // random write: mapped to error::kTooManyFiles
} // namespace disk_result

// Critical-error codes passed to the call-back.
namespace critical_error {
inline constexpr std::uint8_t kWriteProtected = 0;
inline constexpr std::uint8_t kNotReady = 2;
inline constexpr std::uint8_t kMediaError = 12;
} // namespace critical_error

// The handler never returns to the services: it raises a failure, abandoning the call in progress.
using CriticalErrorHandler = std::function<void(std::uint8_t code)>;

class DiskServices {
  public:
    virtual ~DiskServices() = default;
    virtual std::uint8_t current_drive() = 0; // 0 = A
    virtual void set_transfer_address(std::uint8_t* record) = 0;
    virtual std::uint8_t open_file(FileControlBlock& fcb) = 0;
    virtual std::uint8_t delete_file(FileControlBlock& fcb) = 0;
    virtual std::uint8_t create_file(FileControlBlock& fcb) = 0;
    virtual std::uint8_t close_file(FileControlBlock& fcb) = 0;
    virtual std::uint8_t random_read(FileControlBlock& fcb) = 0;  // record fcb.random_record
    virtual std::uint8_t random_write(FileControlBlock& fcb) = 0; // record fcb.random_record
    virtual void set_critical_error_handler(CriticalErrorHandler handler) = 0;
    // Created files are written beside their targets and only replace them at the program's normal
    // end; at every other end they are thrown away and the targets keep their contents. False when an
    // output could not be put in place (its result is then kept and reported).
    virtual bool commit_outputs() = 0;
    virtual void abandon_outputs() = 0;
};

} // namespace platform
