// The bundle of platform services the layers above are written against.
#pragma once

#include "platform/pc/disk.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/low_memory.h"
#include "platform/pc/printer.h"
#include "platform/pc/timer.h"
#include "platform/pc/video_memory.h"

#include <cstdint>

namespace platform {

struct Services {
    VideoMemory& video;
    KeyboardServices& keyboard;
    TimerServices& timer;
    PrinterServices& printers;
    DiskServices& disk;
    LowMemory& low;
    std::uint32_t memory_block = 65536; // bytes the memory block gives the data area, at most 65,536
};

} // namespace platform
