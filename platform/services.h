// The bundle of platform services the layers above are written against.
#pragma once

#include "platform/disk.h"
#include "platform/keyboard.h"
#include "platform/low_memory.h"
#include "platform/printer.h"
#include "platform/timer.h"
#include "platform/video_memory.h"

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
