// The channel name parser: a typed name becomes a disk file (drive and 8+3 name bytes) or one of the
// kDevices reserved device names, with the options text of a serial port. Positions in the name text
// count from 0.
#pragma once

#include "platform/pc/printer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace channels {

// The reserved device names: the keyboard, the screen, the cassette, two serial ports, then one for
// each printer.
inline constexpr int kDevicesBeforePrinters = 5;
inline constexpr int kDevices = kDevicesBeforePrinters + platform::kPrinters;

// Device codes: 0 is a disk file, -1..-kDevices the devices in the order of the device name table,
// the printers last.
namespace device_code {
inline constexpr std::int8_t kDisk = 0;
inline constexpr std::int8_t kKeyboard = -1;
inline constexpr std::int8_t kScreen = -2;
inline constexpr std::int8_t kCassette = -3;
inline constexpr std::int8_t kCom1 = -4;
inline constexpr std::int8_t kCom2 = -5;
inline constexpr std::int8_t kLpt1 = -6;
inline constexpr std::int8_t kLpt2 = -7;
inline constexpr std::int8_t kLpt3 = -8;
inline constexpr std::int8_t kLastPrinter = kLpt1 - (platform::kPrinters - 1);
inline constexpr std::int8_t kLastDevice = -kDevices;
} // namespace device_code
static_assert(device_code::kLastPrinter == device_code::kLastDevice, "the printers are the last devices");

inline constexpr std::size_t kNameBytes = 11;     // 8 name bytes, then 3 extension bytes
inline constexpr std::size_t kComOptionsMax = 64; // characters after COM1: or COM2:

struct ChannelName {
    std::int8_t device_code = device_code::kDisk;
    std::uint8_t drive = 0;                      // disk files: 0 = the current drive, 1 = A, ... 25 = Y
    std::array<std::uint8_t, kNameBytes> name{}; // blank-padded; devices other than COM parse it too
    std::string com_options;                     // COM1 and COM2 only: the text after the colon
};

// The four-letter name of a device code (-1..-kDevices), without its colon.
const char* device_name(std::int8_t code);

// Raises error::kBadFileNumber for a bad name and error::kBadFileName for more than 64 characters of
// serial port options.
ChannelName parse_channel_name(std::span<const std::uint8_t> text);

} // namespace channels
