// Terminal keyboard: the input thread's bytes into the decoder, with the escape delay measured from
// the arrival of the last byte.
#include "platform/terminal/terminal_keys.h"

#include "platform/host/host_signals.h"
#include "platform/host/interrupted_calls.h"
#include "platform/pc/signals.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_modes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace platform {
namespace {

// The bytes of one sequence come together; a longer pause means they were typed one by one.
constexpr std::chrono::milliseconds kDefaultEscapeDelay{50};

} // namespace

std::chrono::milliseconds escape_delay(const char* setting) {
    if (setting == nullptr || *setting == 0) return kDefaultEscapeDelay;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(setting, &end, 0);
    if (*end != 0 || errno != 0 || value < 0 || value > INT_MAX) return kDefaultEscapeDelay;
    return std::chrono::milliseconds(value);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open(int fd, std::function<void()> before_wait) {
    std::unique_ptr<TerminalInput> input = TerminalInput::start(fd);
    if (!input) return nullptr;
    load_terminal_description(fd);
    KeyDecoder decoder(KeyTable::for_loaded_description(), found_keys().erase);
    return std::unique_ptr<TerminalKeyboard>(new TerminalKeyboard(
        std::move(input), std::move(before_wait), std::move(decoder), escape_delay(std::getenv("ESCDELAY"))));
}

TerminalKeyboard::TerminalKeyboard(std::unique_ptr<TerminalInput> input, std::function<void()> before_wait,
                                   KeyDecoder decoder, Clock::duration delay)
    : input_(std::move(input)), fd_(input_->fd()), before_wait_(std::move(before_wait)),
      decoder_(std::move(decoder)), delay_(delay) {}

TerminalKeyboard::~TerminalKeyboard() = default;

void TerminalKeyboard::begin_close() {
    if (input_) input_->request_stop();
}

void TerminalKeyboard::close() {
    input_.reset();
    decoder_.clear();
}

// The bytes that have come since the last look. The decoder waits for the rest of a sequence until
// the escape delay has passed since the last byte came, or the terminal has gone.
void TerminalKeyboard::read_available() {
    if (!input_) return;
    bool arrived = false;
    char bytes[4096];
    for (;;) {
        const ssize_t n = retry_after_signal([&] { return read(fd_, bytes, sizeof bytes); });
        if (n <= 0) {
            input_ended_ = n == 0;
            break;
        }
        decoder_.take(std::string_view(bytes, static_cast<std::size_t>(n)));
        arrived = true;
    }
    const Clock::time_point now = Clock::now();
    if (arrived) last_arrival_ = now;
    decoder_.decode(input_ended_ || now - last_arrival_ >= delay_, keys_);
}

std::optional<TerminalKeyboard::Clock::duration> TerminalKeyboard::wait_left(Clock::time_point now) const {
    if (!decoder_.waiting()) return std::nullopt;
    return std::max(Clock::duration::zero(), last_arrival_ + delay_ - now);
}

bool TerminalKeyboard::key_waiting() {
    if (keys_.empty()) read_available();
    return !keys_.empty();
}

KeyStroke TerminalKeyboard::read_key() {
    if (keys_.empty()) return {};
    if (before_take_) before_take_();
    const KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
}

void TerminalKeyboard::wait_for_key() {
    for (;;) {
        if (before_wait_) before_wait_();
        if (key_waiting() || break_raised() || termination_pending() || !input_) return;
        int timeout_ms = -1;
        if (const std::optional<Clock::duration> left = wait_left(Clock::now()))
            timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
        // A terminal that has gone ends the program as its hang-up signal would.
        if (!wait_for_input_or_signal(fd_, timeout_ms)) request_termination(Ending::HangUp);
    }
}

void TerminalKeyboard::flush_typeahead() {
    keys_.clear();
    decoder_.clear();
    if (!input_) return;
    char bytes[4096];
    while (retry_after_signal([&] { return read(fd_, bytes, sizeof bytes); }) > 0) {
    }
}

} // namespace platform
