// The device drivers: for each device kind (disk file, keyboard, screen, cassette, serial port,
// printer) the channel modes it accepts and the operations it offers. An operation that a kind does
// not offer fails with error::kIllegalFunctionCall.
#pragma once

#include "channels/channel_name.h"

#include <cassert>
#include <cstdint>
#include <iterator>

namespace channels {

// A channel's mode: one bit, 1 input, 2 output; 0 marks a channel that can no longer be used.
namespace channel_mode {
inline constexpr std::uint8_t kDead = 0;
inline constexpr std::uint8_t kInput = 1;
inline constexpr std::uint8_t kOutput = 2;
} // namespace channel_mode

enum class DeviceKind : std::uint8_t { Disk, Keyboard, Screen, Cassette, Serial, Printer };

enum class DeviceOperation : std::uint8_t {
    Open,
    Close,
    AtEnd,
    ReadByte,
    UnreadByte,
    WriteByte,
    Column,
    Width
};

struct DeviceDriver {
    DeviceKind kind;
    std::uint8_t modes;        // the channel modes accepted, as a mask of the mode bits
    std::uint8_t operations;   // bit k set: the operation k of DeviceOperation is offered
    std::uint16_t record_size; // bytes of the channel record, with the 6 in front of it

    bool offers(DeviceOperation operation) const {
        return (operations >> static_cast<unsigned>(operation) & 1u) != 0;
    }
};

namespace driver_table {
constexpr std::uint8_t bit(DeviceOperation operation) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(operation));
}
inline constexpr std::uint8_t kOpenClose = bit(DeviceOperation::Open) | bit(DeviceOperation::Close);
inline constexpr std::uint8_t kReading =
    bit(DeviceOperation::AtEnd) | bit(DeviceOperation::ReadByte) | bit(DeviceOperation::UnreadByte);
inline constexpr std::uint8_t kWriting =
    bit(DeviceOperation::WriteByte) | bit(DeviceOperation::Column) | bit(DeviceOperation::Width);

inline constexpr std::uint16_t kDiskRecord = 188 + 6;
inline constexpr std::uint16_t kDeviceRecord = 58; // 57 rounded up to even

inline constexpr DeviceDriver kDisk{DeviceKind::Disk, channel_mode::kInput | channel_mode::kOutput,
                                    kOpenClose | kReading | kWriting, kDiskRecord};
// The keyboard has no end of data: its end test is not offered.
inline constexpr DeviceDriver kKeyboard{
    DeviceKind::Keyboard, channel_mode::kInput,
    kOpenClose | bit(DeviceOperation::ReadByte) | bit(DeviceOperation::UnreadByte), kDeviceRecord};
inline constexpr DeviceDriver kScreen{DeviceKind::Screen, channel_mode::kOutput, kOpenClose | kWriting,
                                      kDeviceRecord};
inline constexpr DeviceDriver kCassette{DeviceKind::Cassette, 0, kOpenClose, kDeviceRecord};
inline constexpr DeviceDriver kSerial{DeviceKind::Serial, 0, kOpenClose, kDeviceRecord};
inline constexpr DeviceDriver kPrinter{DeviceKind::Printer, channel_mode::kOutput, kOpenClose | kWriting,
                                       kDeviceRecord};

// Indexed by -device code: the disk, then the devices in the order of the device name table.
inline constexpr const DeviceDriver* kByCode[] = {&kDisk,   &kKeyboard, &kScreen,  &kCassette, &kSerial,
                                                  &kSerial, &kPrinter,  &kPrinter, &kPrinter};
static_assert(std::size(kByCode) == kDevices + 1, "a driver for the disk and for every device code");

// The printers' device codes, and only they, have the printer's driver.
constexpr bool printers_drive_the_printers() {
    for (int code = 0; code >= device_code::kLastDevice; --code) {
        const bool printer = code <= device_code::kLpt1 && code >= device_code::kLastPrinter;
        if ((kByCode[-code]->kind == DeviceKind::Printer) != printer) return false;
    }
    return true;
}
static_assert(printers_drive_the_printers(), "the printer's driver for each printer's device code");
} // namespace driver_table

// The driver of a device code: 0 the disk file, -k the k-th device of the device name table. Inline,
// with the operation check, since every read and write asks for them.
inline const DeviceDriver& device_driver(std::int8_t device_code) {
    assert(device_code <= 0 && device_code >= device_code::kLastDevice && "a device code is 0 or a device's");
    return *driver_table::kByCode[-device_code];
}

// Raises 5 "Illegal function call".
[[noreturn]] void refuse_operation();

// Raises 5 "Illegal function call" when the kind does not offer the operation.
inline void require_operation(const DeviceDriver& driver, DeviceOperation operation) {
    if (!driver.offers(operation)) refuse_operation();
}

// The printer (1..platform::kPrinters) of a printer's device code.
int printer_number(std::int8_t device_code);

// Raises the failure that a printer's status answers, if any: out of paper (27), an I/O error
// ("Device Fault", 25), a time-out (24).
void check_printer_status(std::uint8_t answer);

} // namespace channels
