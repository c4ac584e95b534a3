// Terminal capabilities copied out of the terminfo description.
#include "platform/terminal/terminal_caps.h"

#include "platform/host/host_report.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <term.h>

namespace platform {
namespace {

// The cursor move of ANSI terminals, rows and columns counted from 1.
constexpr std::string_view kAnsiMove = "\033[%i%p1%d;%p2%dH";
std::uint64_t moves_by_hand = 0;

void append_decimal(std::string& out, int number) {
    char digits[16];
    const auto [end, failed] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

// Where tputs puts its bytes: it takes a plain function, so the target is set around each call.
std::string* tputs_target = nullptr;

int put_into_target(int byte) {
    tputs_target->push_back(static_cast<char>(byte));
    return byte;
}

// As the description holds it, padding marks included.
std::string string_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

TerminalCaps copy_current() {
    TerminalCaps caps;
    caps.move_cursor = string_capability("cup");
    caps.ansi_move = caps.move_cursor == kAnsiMove;
    caps.clear_all = capability_bytes("clear");
    caps.attributes_off = capability_bytes("sgr0");
    caps.bold = capability_bytes("bold");
    caps.blink = capability_bytes("blink");
    caps.reverse = capability_bytes("rev");
    caps.foreground = string_capability("setaf");
    caps.background = string_capability("setab");
    if (caps.foreground.empty() || caps.background.empty()) {
        caps.foreground = string_capability("setf");
        caps.background = string_capability("setb");
        caps.pc_colour_order = true;
    }
    caps.colours = caps.foreground.empty() || caps.background.empty() ? 0 : tigetnum("colors");
    if (caps.colours < 0) caps.colours = 0;
    caps.hide_cursor = capability_bytes("civis");
    caps.show_cursor = capability_bytes("cnorm");
    caps.emphasise_cursor = capability_bytes("cvvis");
    caps.line_drawing_on = capability_bytes("smacs");
    caps.line_drawing_off = capability_bytes("rmacs");
    caps.line_drawing_enable = capability_bytes("enacs");
    caps.line_drawing_letters = string_capability("acsc");
    caps.ring = capability_bytes("bel");
    if (caps.ring.empty()) caps.ring.assign(1, '\a');
    caps.keypad_on = capability_bytes("smkx");
    caps.keypad_off = capability_bytes("rmkx");
    caps.auto_margins = tigetflag("am") > 0;
    caps.margin_glitch = tigetflag("xenl") > 0;
    return caps;
}

bool load_description(const char* name, int fd) {
    int status = 0;
    return setupterm(name, fd, &status) == 0; // OK
}

// Set once the description loaded is the fallback's rather than the one TERM names.
bool fallback_loaded = false;

bool load_fallback(int fd) {
    fallback_loaded = load_description(kFallbackTerminal, fd);
    return fallback_loaded;
}

void report_plain_ansi(const char* term) {
    add_host_report(
        term == nullptr || *term == '\0'
            ? std::string("talven-sort: TERM is not set; the screen was drawn for a plain ANSI terminal")
            : "talven-sort: TERM=" + shown_on_error_stream(term) +
                  " names no terminal description here; the screen was drawn for a plain ANSI "
                  "terminal");
}

} // namespace

void append_capability(std::string& out, const std::string& capability, int lines_affected) {
    if (capability.empty()) return;
    // Without a description there is no padding to honour: the plain ANSI strings hold none.
    if (cur_term == nullptr) {
        out += capability;
        return;
    }
    tputs_target = &out;
    tputs(capability.c_str(), lines_affected, put_into_target);
    tputs_target = nullptr;
}

std::string capability_bytes(const char* name) {
    std::string bytes;
    if (cur_term != nullptr) append_capability(bytes, string_capability(name));
    return bytes;
}

bool load_terminal_description(int fd) {
    // A description already loaded for the run is used as it is.
    return cur_term != nullptr || load_description(nullptr, fd) || load_fallback(fd);
}

std::optional<TerminalCaps> TerminalCaps::load(int fd) {
    std::optional<TerminalCaps> caps;
    const char* term = std::getenv("TERM");
    const bool named = term != nullptr && *term != '\0';
    // A description already loaded for TERM is used as it is; one the key decoder fell back to is not.
    if (named && (cur_term != nullptr ? !fallback_loaded : load_description(nullptr, fd))) {
        caps = copy_current();
    } else {
        caps = plain_ansi();
        report_plain_ansi(term);
    }
    if (caps->move_cursor.empty()) caps.reset();
    return caps;
}

TerminalCaps TerminalCaps::plain_ansi() {
    return TerminalCaps{.move_cursor = std::string(kAnsiMove),
                        .ansi_move = true,
                        .clear_all = "\033[H\033[J",
                        .attributes_off = "\033[0m",
                        .bold = "\033[1m",
                        .blink = "\033[5m",
                        .reverse = "\033[7m",
                        .foreground = "\033[3%p1%dm",
                        .background = "\033[4%p1%dm",
                        .colours = 8,
                        .hide_cursor = "\033[?25l",
                        .show_cursor = "\033[?25h",
                        .emphasise_cursor = {},
                        .line_drawing_on = {},
                        .line_drawing_off = {},
                        .line_drawing_enable = {},
                        .line_drawing_letters = {},
                        .ring = "\a",
                        .keypad_on = {},
                        .keypad_off = {},
                        .auto_margins = true};
}

std::uint64_t ansi_moves_by_hand() {
    return moves_by_hand;
}

// The ANSI move holds no padding: the library would send it as formatted.
std::string TerminalCaps::cursor_to(int row, int column, CursorMoving moving) const {
    std::string bytes;
    if (moving == CursorMoving::AnsiByHand && ansi_move) {
        ++moves_by_hand;
        bytes += "\033[";
        append_decimal(bytes, row + 1);
        bytes += ';';
        append_decimal(bytes, column + 1);
        bytes += 'H';
        return bytes;
    }
    if (const char* text = tiparm(move_cursor.c_str(), row, column)) append_capability(bytes, text);
    return bytes;
}

std::string TerminalCaps::colour(const std::string& capability, int colour_number) const {
    std::string bytes;
    if (const char* text = tiparm(capability.c_str(), colour_number)) append_capability(bytes, text);
    return bytes;
}

char TerminalCaps::line_drawing(char vt100_letter) const {
    for (std::size_t i = 0; i + 1 < line_drawing_letters.size(); i += 2) {
        if (line_drawing_letters[i] == vt100_letter) return line_drawing_letters[i + 1];
    }
    return 0;
}

} // namespace platform
