// parse_channel_name on arbitrary bytes: a name either fails with one of its two codes or gives a
// device code of the table, a drive of A to Y (or the current one), an 8+3 name and at most 64
// characters of serial port options; the same bytes always give the same result.
#include "channels/channel_name.h"
#include "control/failure.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "channel name out of range: %s\n", what);
    std::abort();
}

int parse(std::span<const std::uint8_t> text, channels::ChannelName& out) {
    try {
        out = channels::parse_channel_name(text);
    } catch (const control::Failure& failure) {
        return failure.code;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> text(data, size);
    channels::ChannelName name, again;
    const int code = parse(text, name);
    require(code == 0 || code == control::error::kBadFileNumber || code == control::error::kBadFileName,
            "a failure other than 52 or 64");
    require(parse(text, again) == code, "the same bytes failed differently");
    if (code != 0) return 0;
    require(name.device_code >= channels::device_code::kLastDevice &&
                name.device_code <= channels::device_code::kDisk,
            "device code");
    require(name.drive <= 25, "drive");
    require(name.com_options.size() <= channels::kComOptionsMax, "serial port options");
    require(name.com_options.empty() || name.device_code == channels::device_code::kCom1 ||
                name.device_code == channels::device_code::kCom2,
            "options on a device other than a serial port");
    require(again.device_code == name.device_code && again.drive == name.drive && again.name == name.name &&
                again.com_options == name.com_options,
            "the same bytes parsed differently");
    return 0;
}
