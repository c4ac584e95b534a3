#include "channels/device_driver.h"

#include "channels/channel_name.h"
#include "control/failure.h"

#include <cassert>

namespace channels {
namespace {

constexpr std::uint8_t bit(DeviceOperation operation) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(operation));
}

constexpr std::uint8_t kOpenClose = bit(DeviceOperation::Open) | bit(DeviceOperation::Close);
constexpr std::uint8_t kReading =
    bit(DeviceOperation::AtEnd) | bit(DeviceOperation::ReadByte) | bit(DeviceOperation::UnreadByte);
constexpr std::uint8_t kWriting =
    bit(DeviceOperation::WriteByte) | bit(DeviceOperation::Column) | bit(DeviceOperation::Width);

constexpr std::uint16_t kDiskRecord = 188 + 6;
constexpr std::uint16_t kDeviceRecord = 58; // 57 rounded up to even

constexpr DeviceDriver kDisk{DeviceKind::Disk, channel_mode::Input | channel_mode::Output,
                             kOpenClose | kReading | kWriting, kDiskRecord};
// The keyboard has no end of data: its end test is not offered.
constexpr DeviceDriver kKeyboard{
    DeviceKind::Keyboard, channel_mode::Input,
    kOpenClose | bit(DeviceOperation::ReadByte) | bit(DeviceOperation::UnreadByte), kDeviceRecord};
constexpr DeviceDriver kScreen{DeviceKind::Screen, channel_mode::Output, kOpenClose | kWriting,
                               kDeviceRecord};
constexpr DeviceDriver kCassette{DeviceKind::Cassette, 0, kOpenClose, kDeviceRecord};
constexpr DeviceDriver kSerial{DeviceKind::Serial, 0, kOpenClose, kDeviceRecord};
constexpr DeviceDriver kPrinter{DeviceKind::Printer, channel_mode::Output, kOpenClose | kWriting,
                                kDeviceRecord};

// Indexed by -device code: the disk, then the devices in the order of the device name table.
constexpr const DeviceDriver* kDrivers[] = {&kDisk,   &kKeyboard, &kScreen,  &kCassette, &kSerial,
                                            &kSerial, &kPrinter,  &kPrinter, &kPrinter};

} // namespace

const DeviceDriver& device_driver(std::int8_t device_code) {
    assert(device_code <= 0 && device_code >= -8 && "a device code is 0 or -1..-8");
    return *kDrivers[-device_code];
}

void require_operation(const DeviceDriver& driver, DeviceOperation operation) {
    if (!driver.offers(operation)) control::raise_error(control::error::IllegalFunctionCall);
}

int printer_number(std::int8_t device_code) {
    assert(device_code <= device_code::Lpt1 && device_code >= device_code::Lpt3 && "a printer's device code");
    return device_code::Lpt1 - device_code + 1;
}

} // namespace channels
