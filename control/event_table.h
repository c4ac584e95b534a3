// The event-trap table: 21 sources (two serial ports, the light pen, F1-F10, the four cursor keys,
// four joystick buttons), each with a status byte and a handler position, a pending count and a
// 42-byte queue. The job arms none of them, so the poll before each statement only tests the count.
#pragma once

#include <array>
#include <cstdint>

namespace control {

struct EventSource {
    std::uint8_t status = 0; // 0 = off
    std::uint16_t handler = 0;
};

struct EventTable {
    static constexpr int kSources = 21;
    std::array<EventSource, kSources> sources{};
    std::uint8_t pending = 0;
    std::array<std::uint8_t, 42> queue{};
    std::uint8_t queue_head = 0;
    void clear() { *this = EventTable{}; }
};

} // namespace control
