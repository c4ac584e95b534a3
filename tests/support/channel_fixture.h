// The channels over the fake platform for the channel tests: a host disk whose drive C: (and B:) are
// fresh temporary directories under the channel stack, with helpers to make files and texts and to
// catch error codes.
#pragma once

#include "control/failure.h"
#include "platform/host/host_disk.h"
#include "platform/pc/signals.h"
#include "tests/models/channel_stack.h"
#include "tests/models/temp_dir.h"
#include "tests/support/values_support.h"
#include "values/text.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace channel_test {

namespace fs = std::filesystem;

inline fs::path make_temporary_directory() {
    const fs::path root = test_support::make_unique_directory("channel_test.");
    fs::create_directory(root / "b");
    return root;
}

inline platform::DriveTable drives_for(const fs::path& root) {
    platform::DriveTable drives;
    drives.directory[2] = (root / "b").string();
    drives.directory[3] = root.string();
    return drives;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The error code that the call raises, 0 when it raises none.
template <typename F> int error_of(F&& f) {
    try {
        f();
    } catch (const control::Failure& failure) {
        return failure.code;
    }
    return 0;
}

// The host disk comes before the stack that uses it.
struct HostDrives {
    HostDrives() : root(make_temporary_directory()), disk(drives_for(root)) {}
    ~HostDrives() { fs::remove_all(root); }
    fs::path root;
    platform::HostDisk disk;
};

class ChannelFixture : public ::testing::Test, protected HostDrives, protected test_support::ChannelStack {
  protected:
    explicit ChannelFixture(platform::DiskServices* disk_services = nullptr)
        : ChannelStack(disk_services ? disk_services : &disk) {}

    void SetUp() override {
        platform::clear_break();
        platform::clear_termination();
        screen.start_up();
    }
    void TearDown() override {
        platform::clear_break();
        platform::clear_termination();
    }

    values::TextDescriptor temp(std::string_view bytes) { return test_support::make_text(area, bytes); }
    std::string text(values::TextDescriptor t) {
        const auto bytes = area.bytes(t);
        return {bytes.begin(), bytes.end()};
    }
    void open(std::uint16_t number, std::string_view name, int mode) {
        table.open_channel(number, temp(name), mode);
    }
    int open_error(std::uint16_t number, std::string_view name, int mode) {
        return error_of([&] { open(number, name, mode); });
    }

    // Every item of channel 1, read as the job reads them, and the code that ended the reading (0
    // when the data ended).
    struct Items {
        std::vector<std::string> items;
        int error = 0;
    };
    Items read_items(std::size_t limit = 100000) {
        Items result;
        result.error = error_of([&] {
            while (reader.at_end_of_data(1) == 0 && result.items.size() < limit) {
                reader.select_input_channel(1);
                const values::TextDescriptor item = reader.read_item();
                result.items.push_back(text(item));
                area.release_temporary(item);
            }
        });
        return result;
    }
    Items items_of_file(std::string_view bytes) {
        write_file(root / "IN", bytes);
        open(1, "IN", 0);
        Items result = read_items();
        table.close_channel(1);
        return result;
    }
};

} // namespace channel_test
