// The channel stack over a disk held in memory (memory_disk.h), its screen started: two of them on
// the same bytes go through the same states, which the twin tests of the channels' short roads and
// the item reader's fuzz target compare.
#pragma once

#include "tests/models/channel_stack.h"
#include "tests/models/memory_disk.h"

#include <string_view>

namespace test_support {

// The memory disk comes before the stack that reads it.
struct MemoryDrive {
    explicit MemoryDrive(std::string_view file) : disk(file) {}
    MemoryDisk disk;
};

struct MemoryChannelStack : MemoryDrive, ChannelStack {
    explicit MemoryChannelStack(std::string_view file) : MemoryDrive(file), ChannelStack(&disk) {
        screen.start_up();
    }
};

} // namespace test_support
