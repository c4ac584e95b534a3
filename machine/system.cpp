/*
 * Builds the machine's parts over one set of platform services, sharing one string area and one
 * screen.
 */
#include "machine/system.h"

namespace machine {

// Construction follows the header's declaration order, so each part must be declared after those
// it takes.
System::System(platform::Services& platform_services, std::function<void()> hand_back_to_host)
    : services(platform_services), data(platform_services.memory_block), strings(data),
      tones(platform_services.timer), screen(platform_services, strings, tones),
      entry(screen, platform_services.keyboard, strings, item_buffer),
      channels(platform_services, strings, screen),
      reader(platform_services, strings, screen, item_buffer, channels),
      writer(platform_services, strings, screen, channels), hand_back(std::move(hand_back_to_host)) {}

} // namespace machine
