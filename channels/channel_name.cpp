#include "channels/channel_name.h"

#include "control/failure.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace channels {
namespace {

struct DeviceNameEntry {
    char name[5];
    std::uint8_t code; // the code byte; read as signed it is the device code
};

// In the order of the device codes: entry k is code -(k + 1).
constexpr DeviceNameEntry kDeviceNames[] = {
    {"KYBD", 0xFF}, {"SCRN", 0xFE}, {"CAS1", 0xFD}, {"COM1", 0xFC},
    {"COM2", 0xFB}, {"LPT1", 0xFA}, {"LPT2", 0xF9}, {"LPT3", 0xF8},
};
static_assert(std::size(kDeviceNames) == kDevices, "a name for every device code");

// Entry k holds code -(k + 1), and the printers' entries are LPT1 on, one for each printer.
constexpr bool names_follow_the_codes() {
    for (int k = 0; k < kDevices; ++k) {
        if (static_cast<std::int8_t>(kDeviceNames[k].code) != -(k + 1)) return false;
    }
    for (int n = 1; n <= platform::kPrinters; ++n) {
        const char* name = kDeviceNames[-(device_code::kLpt1 - (n - 1)) - 1].name;
        if (name[0] != 'L' || name[1] != 'P' || name[2] != 'T' || name[3] != '0' + n) return false;
    }
    return true;
}
static_assert(names_follow_the_codes(), "the device name table in the order of the device codes");

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kDot = 0x2E;
constexpr std::uint8_t kColon = 0x3A;

std::uint8_t upper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c;
}

[[noreturn]] void bad_name() {
    control::raise_error(control::error::kBadFileNumber);
}

std::uint8_t drive_letter(std::uint8_t c) {
    const int drive = upper(c) - 0x40;
    // 0x40 itself names the current drive; Z would be drive 26 and is refused.
    if (drive < 0 || drive > 25) bad_name();
    return static_cast<std::uint8_t>(drive);
}

std::int8_t device_by_name(std::span<const std::uint8_t> name) {
    if (name.size() == 4) {
        for (const DeviceNameEntry& entry : kDeviceNames) {
            if (std::equal(name.begin(), name.end(), entry.name,
                           [](std::uint8_t a, char b) { return upper(a) == static_cast<std::uint8_t>(b); }))
                return static_cast<std::int8_t>(entry.code);
        }
    }
    bad_name();
}

// Stores the file name part into the 11 name-and-extension bytes.
std::array<std::uint8_t, kNameBytes> parse_file_part(std::span<const std::uint8_t> part) {
    std::array<std::uint8_t, kNameBytes> bytes;
    bytes.fill(kBlank);
    std::size_t stored = 0;
    for (std::uint8_t c : part) {
        if (stored == kNameBytes) break; // the rest of the text is ignored
        if (c < 0x20) bad_name();
        if (c == kDot) {
            // A dot after the extension has begun is misplaced; right after the name (8 stored) it
            // only moves on, so a second dot that follows the first is ignored.
            if (stored == 0 || stored > 8) bad_name();
            stored = 8;
            continue;
        }
        bytes[stored++] = c;
    }
    return bytes;
}

} // namespace

const char* device_name(std::int8_t code) {
    assert(code <= -1 && code >= device_code::kLastDevice && "device_name needs a device code");
    return kDeviceNames[-code - 1].name;
}

ChannelName parse_channel_name(std::span<const std::uint8_t> text) {
    ChannelName result;
    const auto colon = std::find(text.begin(), text.end(), kColon);
    std::span<const std::uint8_t> part = text;
    if (colon != text.end()) {
        const auto before = static_cast<std::size_t>(colon - text.begin());
        if (before == 0) bad_name();
        part = text.subspan(before + 1);
        if (before == 1) {
            result.drive = drive_letter(text[0]);
        } else {
            result.device_code = device_by_name(text.first(before));
            if (result.device_code == device_code::kCom1 || result.device_code == device_code::kCom2) {
                if (part.size() > kComOptionsMax) control::raise_error(control::error::kBadFileName);
                result.com_options.assign(part.begin(), part.end());
                result.name.fill(kBlank);
                return result;
            }
        }
    }
    result.name = parse_file_part(part);
    return result;
}

} // namespace channels
