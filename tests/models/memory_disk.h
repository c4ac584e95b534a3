// A disk held in memory behind the disk services: every name opens one file of the given bytes, read
// in 128-byte records (a short last record is filled with zero bytes), and every created file keeps
// the records written to it, the write of record full_at answering "disk full". It records the
// record transfers it is asked for, so that two channel stacks on it can be held to the same calls.
// The item reader's fuzz target and the channels' twin tests run on it.
#pragma once

#include "platform/pc/disk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class MemoryDisk : public platform::DiskServices {
  public:
    explicit MemoryDisk(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t current_drive() override { return 2; }
    void set_transfer_address(std::uint8_t* record) override { transfer_ = record; }
    std::uint8_t open_file(platform::FileControlBlock&) override { return platform::disk_result::kOk; }
    std::uint8_t delete_file(platform::FileControlBlock&) override { return platform::disk_result::kFailed; }
    std::uint8_t create_file(platform::FileControlBlock&) override { return platform::disk_result::kOk; }
    std::uint8_t close_file(platform::FileControlBlock&) override { return platform::disk_result::kOk; }
    std::uint8_t random_read(platform::FileControlBlock& fcb) override {
        calls.push_back("read " + std::to_string(fcb.random_record));
        const std::size_t at = static_cast<std::size_t>(fcb.random_record) * platform::kRecordSize;
        if (at >= bytes_.size()) return platform::disk_result::kEndOfFile;
        const std::size_t n = std::min<std::size_t>(platform::kRecordSize, bytes_.size() - at);
        std::memset(transfer_, 0, platform::kRecordSize);
        std::memcpy(transfer_, bytes_.data() + at, n);
        return n == platform::kRecordSize ? platform::disk_result::kOk : platform::disk_result::kPartial;
    }
    std::uint8_t random_write(platform::FileControlBlock& fcb) override {
        calls.push_back("write " + std::to_string(fcb.random_record));
        if (full_at == fcb.random_record) return platform::disk_result::kDiskFull;
        std::copy(transfer_, transfer_ + platform::kRecordSize, written[fcb.random_record].begin());
        return platform::disk_result::kOk;
    }
    void set_critical_error_handler(platform::CriticalErrorHandler) override {}
    bool commit_outputs() override { return true; }
    void abandon_outputs() override {}

    std::vector<std::string> calls; // "read n" and "write n", in order
    std::map<std::uint32_t, std::array<std::uint8_t, platform::kRecordSize>> written;
    std::optional<std::uint32_t> full_at;

  private:
    std::string_view bytes_;
    std::uint8_t* transfer_ = nullptr;
};

} // namespace test_support
