#include "platform/pc/text_records.h"

#include "platform/pc/disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

void TextRecords::restart() {
    reading_ = UnixTextReading{};
    buffer_.clear();
    buffer_start_ = 0;
    next_host_ = 0;
    host_ended_ = false;
}

// Adds the machine form of the next host record to the buffer; after the last one, the end mark.
bool TextRecords::pull(HostBytes& host) {
    std::uint8_t record[kRecordSize];
    const ssize_t count = host.read_host(next_host_, record);
    if (count < 0) return false;
    ++next_host_;
    reading_.expand(record, static_cast<std::size_t>(count), buffer_);
    if (count < kRecordSize) {
        reading_.end(buffer_);
        host_ended_ = true;
    }
    return true;
}

ssize_t TextRecords::read(HostBytes& host, std::uint32_t record, std::uint8_t* into) {
    const std::uint32_t wanted = sequential_ ? next_read_ : record;
    next_read_ = wanted + 1;
    const std::int64_t start = static_cast<std::int64_t>(wanted) * kRecordSize;
    if (start < buffer_start_) restart();
    for (;;) {
        // Bytes before the record are not needed again, unless an earlier record is asked for.
        const std::size_t passed = static_cast<std::size_t>(
            std::min<std::int64_t>(start - buffer_start_, static_cast<std::int64_t>(buffer_.size())));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(passed));
        buffer_start_ += static_cast<std::int64_t>(passed);
        if (host_ended_ || (buffer_start_ == start && buffer_.size() >= kRecordSize)) break;
        if (!pull(host)) return -1;
    }
    if (buffer_start_ != start) return 0;
    const std::size_t count = std::min<std::size_t>(buffer_.size(), kRecordSize);
    std::memcpy(into, buffer_.data(), count);
    return static_cast<ssize_t>(count);
}

bool TextRecords::write(HostBytes& host, std::uint32_t record, const std::uint8_t* from) {
    if (!sequential_ && record != next_write_) {
        errno = EINVAL;
        return false;
    }
    out_.clear();
    writing_.record(from, out_);
    last_start_ = stored_;
    if (!out_.empty() && !host.write_host(stored_, out_.data(), out_.size())) {
        failed_ = true;
        return false;
    }
    stored_ += static_cast<std::int64_t>(out_.size());
    ++next_write_;
    return true;
}

bool TextRecords::finish(HostBytes& host) {
    if (failed_) return true;
    out_.clear();
    writing_.end(out_);
    if (out_.empty()) return true;
    if (!host.write_host(stored_, out_.data(), out_.size())) {
        failed_ = true;
        return false;
    }
    stored_ += static_cast<std::int64_t>(out_.size());
    return true;
}

void TextRecords::cut(HostBytes& host) {
    failed_ = true;
    host.cut_host(last_start_);
}

} // namespace platform
