// The few words of the machine's low memory that the system reads and leaves behind: the equipment
// words, the printer port addresses and the end kind of the last run.
#pragma once

#include <cstdint>

namespace platform {

struct LowMemory {
    std::uint16_t equipment_word = 0x0061; // one display adapter, 80x25 colour
    std::uint16_t equipment_word2 = 0;
    std::uint8_t end_kind = 0; // 0050:0001
};

} // namespace platform
