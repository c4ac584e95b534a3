// Byte keyboard: piped input as keystrokes.
#include "platform/terminal/byte_keyboard.h"

#include "platform/host/host_signals.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/signals.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform {

ByteKeyboard::ByteKeyboard(int fd, std::function<void()> before_wait)
    : fd_(fd), before_wait_(std::move(before_wait)) {}

void ByteKeyboard::take_byte(unsigned char byte) {
    const bool line_feed_of_pair = after_carriage_return_ && byte == '\n';
    after_carriage_return_ = byte == '\r';
    if (line_feed_of_pair) return;
    if (byte == '\r' || byte == '\n')
        keys_.push_back(KeyStroke{13, scan::kEnter});
    else
        keys_.push_back(key_for_code(byte));
}

// Reads what can be read without blocking; the descriptor itself stays blocking, as it was found.
void ByteKeyboard::read_available() {
    if (ended_) return;
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, 0) <= 0) return;
    unsigned char bytes[512];
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n > 0) {
        for (ssize_t i = 0; i < n; ++i)
            take_byte(bytes[i]);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
    }
}

bool ByteKeyboard::key_waiting() {
    if (keys_.empty()) read_available();
    return !keys_.empty();
}

KeyStroke ByteKeyboard::read_key() {
    if (keys_.empty()) return {};
    const KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
}

void ByteKeyboard::wait_for_key() {
    for (;;) {
        if (before_wait_) before_wait_();
        if (key_waiting() || break_raised() || termination_pending()) return;
        if (ended_) {
            raise_break();
            return;
        }
        wait_for_input_or_signal(fd_);
    }
}

} // namespace platform
