// The item reader on arbitrary file bytes, through the channel table and the disk file's records, on a
// disk held in memory: every item is read until the end of the data or an ErrorCode (62 at blanks
// before the end, 14 when the string area is full, 9 past the table's 5000 slots), each item equals
// the independent model's item at its place, and the string area's invariant holds afterwards.
#include "control/failure.h"
#include "platform/disk.h"
#include "tests/models/channel_stack.h"
#include "tests/models/output_model.h"
#include "values/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "item reader: %s\n", what);
    std::abort();
}

// One file, whatever its name: the fuzzer's bytes, read in 128-byte records.
class MemoryDisk : public platform::DiskServices {
  public:
    explicit MemoryDisk(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t current_drive() override { return 2; }
    void set_transfer_address(std::uint8_t* record) override { transfer_ = record; }
    std::uint8_t open_file(platform::FileControlBlock&) override { return platform::disk_result::Ok; }
    std::uint8_t delete_file(platform::FileControlBlock&) override { return platform::disk_result::Failed; }
    std::uint8_t create_file(platform::FileControlBlock&) override { return platform::disk_result::Failed; }
    std::uint8_t close_file(platform::FileControlBlock&) override { return platform::disk_result::Ok; }
    std::uint8_t random_read(platform::FileControlBlock& fcb) override {
        const std::size_t at = static_cast<std::size_t>(fcb.random_record) * platform::kRecordSize;
        if (at >= bytes_.size()) return platform::disk_result::EndOfFile;
        const std::size_t n = std::min<std::size_t>(platform::kRecordSize, bytes_.size() - at);
        std::memset(transfer_, 0, platform::kRecordSize);
        std::memcpy(transfer_, bytes_.data() + at, n);
        return n == platform::kRecordSize ? platform::disk_result::Ok : platform::disk_result::Partial;
    }
    std::uint8_t random_write(platform::FileControlBlock&) override {
        return platform::disk_result::WriteFault;
    }
    void set_critical_error_handler(platform::CriticalErrorHandler) override {}
    bool commit_outputs() override { return true; }
    void abandon_outputs() override {}

  private:
    std::string_view bytes_;
    std::uint8_t* transfer_ = nullptr;
};

// The memory disk comes before the stack that reads it.
struct MemoryDrive {
    explicit MemoryDrive(std::string_view file) : disk(file) {}
    MemoryDisk disk;
};

struct Reader : MemoryDrive, test_support::ChannelStack {
    explicit Reader(std::string_view file) : MemoryDrive(file), ChannelStack(&disk) { screen.start_up(); }

    // Slot k of a table of 5000 entries, as the loader fills it.
    static values::TextDescriptor slot(std::size_t k) {
        return values::TextDescriptor{static_cast<values::Offset>(values::layout::JobVariables + 4 * k)};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const output_model::Items expected = output_model::cut_items(file);
    Reader r(file);
    const std::uint8_t name[] = {'I', 'N'};
    r.table.open_channel(1, values::make_text(r.area, name), 0);
    std::size_t count = 0;
    int code = 0;
    try {
        while (r.reader.at_end_of_data(1) == 0) {
            if (++count > output_model::MaxEntries) control::raise_error(control::error::SubscriptOutOfRange);
            r.reader.select_input_channel(1);
            const values::TextDescriptor item = r.reader.read_item();
            require(count <= expected.spans.size(), "more items than the model has");
            const auto bytes = r.area.bytes(item);
            require(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
                        expected.view(count - 1),
                    "an item differs from the model's");
            values::assign_text(r.area, Reader::slot(count), item);
        }
    } catch (const control::Failure& failure) {
        code = failure.code;
        r.area.release_all_temporaries();
    }
    require(r.area.invariant_holds(), "string area invariant");
    require(r.area.temporaries_alive() == 0, "a temporary left alive");
    switch (code) {
    case 0:
        require(count == expected.spans.size() && !expected.past_end,
                "the data ended before the model's did");
        break;
    case control::error::InputPastEnd:
        require(expected.past_end && count == expected.spans.size() + 1, "62 where the model reads on");
        break;
    case control::error::OutOfStringSpace:
        require(count <= expected.spans.size(), "14 after the last item");
        break;
    case control::error::SubscriptOutOfRange:
        require(expected.spans.size() > output_model::MaxEntries, "the table's end before its 5000 slots");
        break;
    default:
        require(false, "an unexpected ErrorCode");
    }
    r.table.close_all_channels();
    return 0;
}
