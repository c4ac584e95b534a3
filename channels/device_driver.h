// The device drivers: for each device kind (disk file, keyboard, screen, cassette, serial port,
// printer) the channel modes it accepts and the operations it offers. An operation that a kind does
// not offer fails with ErrorCode 5 "Illegal function call".
#pragma once

#include <cstdint>

namespace channels {

// A channel's mode: one bit, 1 input, 2 output; 0 marks a channel that can no longer be used.
namespace channel_mode {
inline constexpr std::uint8_t Dead = 0;
inline constexpr std::uint8_t Input = 1;
inline constexpr std::uint8_t Output = 2;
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

// The driver of a device code: 0 the disk file, -k the k-th device of the device name table.
const DeviceDriver& device_driver(std::int8_t device_code);

// Raises 5 "Illegal function call" when the kind does not offer the operation.
void require_operation(const DeviceDriver& driver, DeviceOperation operation);

// The printer (1..3) of a printer's device code.
int printer_number(std::int8_t device_code);

} // namespace channels
