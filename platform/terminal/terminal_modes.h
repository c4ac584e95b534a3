// The terminal's line modes while the program runs: saved as found, raw so that every key (Ctrl-C,
// Ctrl-S, Ctrl-Z, Ctrl-\ too) reaches the keyboard, and put back exactly at the end. Also the bytes
// that reset the terminal's display (attributes, cursor shown). Both are kept in fixed storage, so
// that signal handlers can hand the terminal back with async-signal-safe calls only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Saves the modes of the terminal on fd and switches it to raw input; false when fd is no terminal.
// Should the program leave through exit() with raw mode still on, the modes are put back then.
bool enter_raw_mode(int fd);
// Puts the saved modes back and drops keys typed ahead; nothing when raw mode was never entered.
void leave_raw_mode();
bool raw_mode_active();
// Whether the terminal on fd turns each line feed written to it into CR LF (raw mode keeps the output
// modes as found).
bool output_adds_carriage_return(int fd);

// What the terminal's modes as found mean for its keys: the keys typed before raw mode, still waiting
// as those modes delivered them, and the erase character the user set up.
struct FoundKeys {
    std::size_t bytes = 0;            // waiting when raw mode began
    bool return_as_line_feed = false; // Enter among them arrives as a line feed
    std::uint8_t erase = 0;           // the erase character as found, 0 when none
};
// Valid once raw mode has been entered.
const FoundKeys& found_keys();

// The bytes that leave the display as a shell expects it, written to out_fd on the way out.
void set_display_reset(int out_fd, std::string_view bytes);
void clear_display_reset();

// Async-signal-safe forms, for handlers that stop or end the program.
void restore_modes_from_signal();
void reenter_raw_mode_from_signal();
void write_display_reset_from_signal();

} // namespace platform
