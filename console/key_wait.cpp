#include "console/key_wait.h"

#include "control/failure.h"
#include "platform/pc/signals.h"

namespace console {

std::optional<platform::KeyStroke> wait_for_key(TextScreen& screen, platform::KeyboardServices& keyboard,
                                                OnBreak on_break, const std::function<bool()>& fed) {
    for (;;) {
        screen.tones().update();
        if (const platform::Ending ending = platform::termination_requested();
            ending != platform::Ending::None)
            throw control::Termination{ending};
        if (fed && fed()) return std::nullopt;
        if (platform::break_raised()) {
            platform::clear_break();
            if (on_break == OnBreak::KeyCode3) return platform::KeyStroke{3, 0};
            screen.show_break_message();
            throw control::BreakKey{};
        }
        if (keyboard.key_waiting()) return keyboard.read_key();
        keyboard.wait_for_key();
    }
}

} // namespace console
