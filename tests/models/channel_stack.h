// The channels on top of the console stack, free of any test framework: the item buffer, the channel
// table, the item reader and the line writer over the disk services given. The channel tests' fixture
// and the item reader's fuzz target build on it.
#pragma once

#include "channels/channel_table.h"
#include "channels/item_reader.h"
#include "channels/line_writer.h"
#include "console/item_buffer.h"
#include "platform/pc/disk.h"
#include "tests/models/console_stack.h"

namespace test_support {

struct ChannelStack : ConsoleStack {
    explicit ChannelStack(platform::DiskServices* disk) : ConsoleStack(2, disk) {}

    console::ItemBuffer buffer;
    channels::ChannelTable table{platform.services, area, screen};
    channels::ItemReader reader{platform.services, area, screen, buffer, table};
    channels::LineWriter writer{platform.services, area, screen, table};
};

} // namespace test_support
