// The console over the fake platform, free of any test framework: the data area, the string area, the
// tone queue and the text screen. The console tests' fixture and the line editor's fuzz target build on
// it; the screen is left for its user to start.
#pragma once

#include "console/text_screen.h"
#include "console/tones.h"
#include "platform/pc/disk.h"
#include "tests/models/fake_platform.h"
#include "values/data_area.h"
#include "values/string_area.h"

#include <cstdint>

namespace test_support {

struct ConsoleStack {
    // disk: the disk services the platform hands out (none by default).
    explicit ConsoleStack(std::uint8_t start_mode = 2, platform::DiskServices* disk = nullptr)
        : platform(start_mode, disk) {}

    platform::FakePlatform platform;
    values::DataArea data;
    values::StringArea area{data};
    console::Tones tones{platform.timer};
    console::TextScreen screen{platform.services, area, tones};
};

} // namespace test_support
