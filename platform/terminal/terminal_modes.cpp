// Terminal line modes and the display reset, in static storage for the signal handlers.
#include "platform/terminal/terminal_modes.h"

#include "platform/host/emergency.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kResetMax = 256;

termios found_modes;
termios raw_modes;
volatile std::sig_atomic_t mode_fd = -1; // the terminal whose modes are changed, -1 when none
char reset_bytes[kResetMax];
volatile std::sig_atomic_t reset_length = 0;
volatile std::sig_atomic_t reset_fd = -1;
FoundKeys keys_as_found;

termios raw_from(const termios& found) {
    termios raw = found;
    // A line break (BRKINT) stays: the terminal's break still reaches the program as its break key.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Retries a call interrupted by a signal.
template <typename Call> int retry(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

void hand_back_from_signal() {
    restore_modes_from_signal();
    write_display_reset_from_signal();
}

// The handlers of the host hand the terminal back and take it again through these.
void offer_rescue() {
    set_terminal_rescue({&hand_back_from_signal, &reenter_raw_mode_from_signal});
}

// A program that leaves through exit() without handing the terminal back still leaves it usable.
void hand_back_at_exit() {
    if (mode_fd < 0) return;
    write_display_reset_from_signal();
    leave_raw_mode();
}

// Counted once raw mode is on: then every byte waiting has passed through the modes as found, even
// the start of a line that canonical mode was still holding back.
void note_typed_ahead(int fd) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    keys_as_found.bytes = static_cast<std::size_t>(waiting);
    keys_as_found.return_as_line_feed =
        (found_modes.c_iflag & ICRNL) != 0 && (found_modes.c_iflag & (IGNCR | INLCR)) == 0;
    const cc_t erase = found_modes.c_cc[VERASE];
    keys_as_found.erase = erase == _POSIX_VDISABLE ? 0 : static_cast<std::uint8_t>(erase);
}

} // namespace

const FoundKeys& found_keys() {
    return keys_as_found;
}

bool enter_raw_mode(int fd) {
    assert(mode_fd < 0 && "raw mode entered twice");
    offer_rescue();
    if (tcgetattr(fd, &found_modes) != 0) return false;
    static bool exit_hooked = false;
    if (!exit_hooked) exit_hooked = std::atexit(hand_back_at_exit) == 0;
    raw_modes = raw_from(found_modes);
    mode_fd = fd;
    if (retry([fd] { return tcsetattr(fd, TCSANOW, &raw_modes); }) != 0) {
        mode_fd = -1;
        return false;
    }
    note_typed_ahead(fd);
    return true;
}

void leave_raw_mode() {
    const int fd = mode_fd;
    if (fd < 0) return;
    // What was typed ahead is dropped, so that it never reaches the shell. The modes are put back at
    // once, not after the output drains (TCSAFLUSH): raw mode changes only the input's and the line's
    // flags, and the end runs with the ending signals held, so a wait on a line whose output is held
    // up could outlast a termination signal.
    retry([fd] { return tcsetattr(fd, TCSANOW, &found_modes); });
    tcflush(fd, TCIFLUSH);
    mode_fd = -1;
}

bool raw_mode_active() {
    return mode_fd >= 0;
}

bool output_adds_carriage_return(int fd) {
    termios modes{};
    return tcgetattr(fd, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
}

void set_display_reset(int out_fd, std::string_view bytes) {
    assert(bytes.size() <= kResetMax && "display reset too long");
    offer_rescue();
    reset_length = 0;
    std::memcpy(reset_bytes, bytes.data(), bytes.size());
    reset_fd = out_fd;
    reset_length = static_cast<std::sig_atomic_t>(bytes.size());
}

void clear_display_reset() {
    reset_length = 0;
}

void restore_modes_from_signal() {
    const int saved_errno = errno;
    if (mode_fd >= 0) {
        tcsetattr(mode_fd, TCSANOW, &found_modes);
        tcflush(mode_fd, TCIFLUSH);
    }
    errno = saved_errno;
}

void reenter_raw_mode_from_signal() {
    const int saved_errno = errno;
    if (mode_fd >= 0) tcsetattr(mode_fd, TCSANOW, &raw_modes);
    errno = saved_errno;
}

void write_display_reset_from_signal() {
    const int saved_errno = errno;
    std::size_t done = 0;
    const auto length = static_cast<std::size_t>(reset_length);
    while (done < length) {
        const ssize_t n = write(reset_fd, reset_bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    errno = saved_errno;
}

} // namespace platform
