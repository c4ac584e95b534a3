#include "platform/pc/unix_text.h"

#include "platform/pc/disk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kEndMark = 0x1A;

} // namespace

std::optional<HostText> host_text_named(const char* value) {
    if (value == nullptr || *value == '\0') return HostText::Exact;
    if (strcasecmp(value, "unix") == 0) return HostText::Unix;
    return std::nullopt;
}

HostText host_text_from_environment() {
    return host_text_named(std::getenv("TALVEN_TEXT")).value_or(HostText::Exact);
}

void UnixTextReading::expand(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out) {
    const std::uint8_t* const end = bytes + size;
    while (bytes < end) {
        const auto* line_feed = static_cast<const std::uint8_t*>(
            std::memchr(bytes, kLineFeed, static_cast<std::size_t>(end - bytes)));
        const std::uint8_t* run_end = line_feed != nullptr ? line_feed : end;
        out.insert(out.end(), bytes, run_end);
        if (run_end > bytes) after_carriage_return_ = run_end[-1] == kCarriageReturn;
        if (line_feed == nullptr) return;
        if (!after_carriage_return_) out.push_back(kCarriageReturn);
        out.push_back(kLineFeed);
        after_carriage_return_ = false;
        bytes = line_feed + 1;
    }
}

void UnixTextReading::end(std::vector<std::uint8_t>& out) const {
    out.push_back(kEndMark);
}

void UnixTextWriting::shrink(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[i];
        if (carriage_return_kept_) {
            carriage_return_kept_ = false;
            if (byte != kLineFeed) out.push_back(kCarriageReturn);
        }
        if (byte == kCarriageReturn)
            carriage_return_kept_ = true;
        else
            out.push_back(byte);
    }
}

void UnixTextWriting::record(const std::uint8_t* record, std::vector<std::uint8_t>& out) {
    // A record after the kept bytes shows that they were data.
    shrink(kept_.data(), kept_.size(), out);
    const std::uint8_t* const end = record + kRecordSize;
    const std::uint8_t* text_end = std::find(record, end, kEndMark);
    if (text_end == end)
        while (text_end > record && text_end[-1] == 0)
            --text_end;
    shrink(record, static_cast<std::size_t>(text_end - record), out);
    kept_.assign(text_end, end);
}

void UnixTextWriting::end(std::vector<std::uint8_t>& out) {
    kept_.clear();
    if (carriage_return_kept_) out.push_back(kCarriageReturn);
    carriage_return_kept_ = false;
}

} // namespace platform
