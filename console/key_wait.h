// The one wait for a key: tones brought up to date, a request to end taken, a pending break taken
// as its caller says, and otherwise the keyboard asked and waited on until a key comes.
#pragma once

#include "console/text_screen.h"
#include "platform/pc/keyboard.h"

#include <functional>
#include <optional>

namespace console {

// What a pending break is at this wait.
enum class OnBreak {
    KeyCode3, // the line editor: the flag is cleared and the key is code 3
    EndBreak, // the keyboard device: "*Break*" is shown and control::BreakKey thrown
};

// The next key. A request to end throws control::Termination. `fed` is asked at every look: once
// it says yes the wait ends without a key (the line editor's function-key texts).
std::optional<platform::KeyStroke> wait_for_key(TextScreen& screen, platform::KeyboardServices& keyboard,
                                                OnBreak on_break, const std::function<bool()>& fed = nullptr);

} // namespace console
