// Terminal keyboard: the curses library decodes the sequences it knows; this module maps its key
// codes to PC keys by terminfo name, adds the sequences the description lacks and refuses the rest.
#include "platform/terminal_keys.h"

#include "platform/glyphs.h"
#include "platform/host_signals.h"
#include "platform/pc_keys.h"
#include "platform/signals.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_library.h"
#include "platform/terminal_modes.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

constexpr int kEscapeDelayMs = 50;
// The bytes of one sequence come together; a longer pause means they were typed one by one.
constexpr int kSequenceGapMs = 50;
constexpr int kLongestSequence = 16;
// Key codes given to the sequences defined here, well above the library's own.
constexpr int kFirstOwnKeyCode = 0x6000;

constexpr KeyStroke kEscapeKey{27, scan::Escape};
constexpr KeyStroke kBackspaceKey{8, scan::Backspace};
constexpr KeyStroke kEnterKey{13, scan::Enter};

struct NamedKey {
    const char* capability;
    KeyStroke key;
};

constexpr NamedKey kNamedKeys[] = {
    {"kcub1", extended_key(scan::Left)},
    {"kcuf1", extended_key(scan::Right)},
    {"kcuu1", extended_key(scan::Up)},
    {"kcud1", extended_key(scan::Down)},
    {"khome", extended_key(scan::Home)},
    {"kend", extended_key(scan::End)},
    {"kich1", extended_key(scan::Insert)},
    {"kdch1", extended_key(scan::Delete)},
    {"kpp", extended_key(scan::PageUp)},
    {"knp", extended_key(scan::PageDown)},
    {"kLFT5", extended_key(scan::CtrlLeft)},
    {"kRIT5", extended_key(scan::CtrlRight)},
    {"kEND5", extended_key(scan::CtrlEnd)},
    {"kHOM5", extended_key(scan::CtrlHome)},
    {"kNXT5", extended_key(scan::CtrlPageDown)},
    {"kPRV5", extended_key(scan::CtrlPageUp)},
    {"kf1", extended_key(scan::F1)},
    {"kf2", extended_key(scan::F1 + 1)},
    {"kf3", extended_key(scan::F1 + 2)},
    {"kf4", extended_key(scan::F1 + 3)},
    {"kf5", extended_key(scan::F1 + 4)},
    {"kf6", extended_key(scan::F1 + 5)},
    {"kf7", extended_key(scan::F1 + 6)},
    {"kf8", extended_key(scan::F1 + 7)},
    {"kf9", extended_key(scan::F1 + 8)},
    {"kf10", extended_key(scan::F1 + 9)},
    {"kf11", extended_key(scan::F11)},
    {"kf12", extended_key(scan::F12)},
    {"kcbt", extended_key(scan::Tab)},
    {"kbs", kBackspaceKey},
    {"kent", KeyStroke{13, scan::KeypadEnter}},
};

struct SequenceKey {
    const char* sequence;
    KeyStroke key;
};

// What xterm, tmux, screen, the Linux console and rxvt send when their description lacks it, or when
// the cursor keys are not in the application mode the description assumes.
constexpr SequenceKey kCommonSequences[] = {
    {"\033[A", extended_key(scan::Up)},
    {"\033[B", extended_key(scan::Down)},
    {"\033[C", extended_key(scan::Right)},
    {"\033[D", extended_key(scan::Left)},
    {"\033OA", extended_key(scan::Up)},
    {"\033OB", extended_key(scan::Down)},
    {"\033OC", extended_key(scan::Right)},
    {"\033OD", extended_key(scan::Left)},
    {"\033[H", extended_key(scan::Home)},
    {"\033OH", extended_key(scan::Home)},
    {"\033[1~", extended_key(scan::Home)},
    {"\033[7~", extended_key(scan::Home)},
    {"\033[F", extended_key(scan::End)},
    {"\033OF", extended_key(scan::End)},
    {"\033[4~", extended_key(scan::End)},
    {"\033[8~", extended_key(scan::End)},
    {"\033[2~", extended_key(scan::Insert)},
    {"\033[3~", extended_key(scan::Delete)},
    {"\033[5~", extended_key(scan::PageUp)},
    {"\033[6~", extended_key(scan::PageDown)},
    {"\033[1;5D", extended_key(scan::CtrlLeft)},
    {"\033[5D", extended_key(scan::CtrlLeft)},
    {"\033O5D", extended_key(scan::CtrlLeft)},
    {"\033Od", extended_key(scan::CtrlLeft)},
    {"\033[1;5C", extended_key(scan::CtrlRight)},
    {"\033[5C", extended_key(scan::CtrlRight)},
    {"\033O5C", extended_key(scan::CtrlRight)},
    {"\033Oc", extended_key(scan::CtrlRight)},
    {"\033[1;5F", extended_key(scan::CtrlEnd)},
    {"\033[4;5~", extended_key(scan::CtrlEnd)},
    {"\033[8^", extended_key(scan::CtrlEnd)},
    {"\033O5F", extended_key(scan::CtrlEnd)},
    {"\033[1;5H", extended_key(scan::CtrlHome)},
    {"\033[1;5~", extended_key(scan::CtrlHome)},
    {"\033[7^", extended_key(scan::CtrlHome)},
    {"\033O5H", extended_key(scan::CtrlHome)},
    {"\033[6;5~", extended_key(scan::CtrlPageDown)},
    {"\033[6^", extended_key(scan::CtrlPageDown)},
    {"\033[5;5~", extended_key(scan::CtrlPageUp)},
    {"\033[5^", extended_key(scan::CtrlPageUp)},
    {"\033OP", extended_key(scan::F1)},
    {"\033OQ", extended_key(scan::F1 + 1)},
    {"\033OR", extended_key(scan::F1 + 2)},
    {"\033OS", extended_key(scan::F1 + 3)},
    {"\033[11~", extended_key(scan::F1)},
    {"\033[12~", extended_key(scan::F1 + 1)},
    {"\033[13~", extended_key(scan::F1 + 2)},
    {"\033[14~", extended_key(scan::F1 + 3)},
    {"\033[[A", extended_key(scan::F1)},
    {"\033[[B", extended_key(scan::F1 + 1)},
    {"\033[[C", extended_key(scan::F1 + 2)},
    {"\033[[D", extended_key(scan::F1 + 3)},
    {"\033[[E", extended_key(scan::F1 + 4)},
    {"\033[15~", extended_key(scan::F1 + 4)},
    {"\033[17~", extended_key(scan::F1 + 5)},
    {"\033[18~", extended_key(scan::F1 + 6)},
    {"\033[19~", extended_key(scan::F1 + 7)},
    {"\033[20~", extended_key(scan::F1 + 8)},
    {"\033[21~", extended_key(scan::F1 + 9)},
    {"\033[23~", extended_key(scan::F11)},
    {"\033[24~", extended_key(scan::F12)},
    {"\033[Z", extended_key(scan::Tab)},
    // Ctrl-Backspace where a terminal sends a sequence of its own for it.
    {"\033[127;5u", KeyStroke{127, scan::Backspace}},
    {"\033[27;5;127~", KeyStroke{127, scan::Backspace}},
    // The numeric keypad in application mode types its characters, as the PC's does with NumLock.
    {"\033OM", KeyStroke{13, scan::KeypadEnter}},
    {"\033Oj", KeyStroke{'*', 55}},
    {"\033Ok", KeyStroke{'+', 78}},
    {"\033Om", KeyStroke{'-', 74}},
    {"\033On", KeyStroke{'.', 83}},
    {"\033Oo", KeyStroke{'/', scan::KeypadEnter}},
    {"\033Op", KeyStroke{'0', 82}},
    {"\033Oq", KeyStroke{'1', 79}},
    {"\033Or", KeyStroke{'2', 80}},
    {"\033Os", KeyStroke{'3', 81}},
    {"\033Ot", KeyStroke{'4', 75}},
    {"\033Ou", KeyStroke{'5', 76}},
    {"\033Ov", KeyStroke{'6', 77}},
    {"\033Ow", KeyStroke{'7', 71}},
    {"\033Ox", KeyStroke{'8', 72}},
    {"\033Oy", KeyStroke{'9', 73}},
    {"\033OX", KeyStroke{'=', 13}},
};

// Final characters of the sequences that start with ESC O (after any digits of a modifier).
constexpr std::string_view kShiftedFinals = "ABCDEFHMPQRSXabcdjklmnopqrstuvwxy";

bool is_digit(wint_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

struct TerminalKeyboard::Decoder {
    explicit Decoder(const TerminalLibrary& library) : curses(library) {}

    const TerminalLibrary& curses;
    // The library writes its own terminal set-up to a pseudo-terminal of its own, never to ours, and
    // sets its modes there: the real terminal's modes and screen are this program's alone.
    int sink_master = -1;
    FILE* sink = nullptr;
    FILE* input = nullptr;
    SCREEN* screen = nullptr;
    std::unordered_map<int, KeyStroke> keys;
    std::uint8_t erase = 0; // the terminal's erase character as found, 0 when none
    bool line_feed_is_enter = true;
    std::deque<KeyStroke>* out = nullptr;

    ~Decoder();
    WINDOW* window() const { return *curses.standard_window; }
    bool open(int fd);
    void map_keys();
    void drain_sink() const;
    void read_all();
    int read_within(int milliseconds, wint_t* c);
    void decode(int kind, wint_t c);
    void escape();
    void with_alt(int kind, wint_t c);
    void control_sequence();
    void shifted_sequence();
    KeyStroke byte_key(wint_t byte) const;
    KeyStroke unmapped_key(int code) const;
    void push(KeyStroke key) { out->push_back(key); }
};

TerminalKeyboard::Decoder::~Decoder() {
    if (screen) {
        curses.set_term(screen);
        curses.endwin();
        curses.delscreen(screen);
    }
    if (input) std::fclose(input);
    if (sink) std::fclose(sink);
    if (sink_master >= 0) ::close(sink_master);
}

bool TerminalKeyboard::Decoder::open(int fd) {
    int slave = -1;
    if (openpty(&sink_master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    sink = fdopen(slave, "w");
    const int input_fd = dup(fd);
    input = input_fd >= 0 ? fdopen(input_fd, "r") : nullptr;
    if (!sink || !input) {
        if (!sink) ::close(slave);
        if (!input && input_fd >= 0) ::close(input_fd);
        return false;
    }
    screen = curses.newterm(nullptr, sink, input);
    if (!screen) screen = curses.newterm(kFallbackTerminal, sink, input);
    if (!screen) return false;
    curses.set_term(screen);
    curses.raw();
    curses.noecho();
    curses.nonl();
    curses.keypad(window(), TRUE);
    curses.meta(window(), TRUE);
    curses.nodelay(window(), TRUE);
    curses.set_escdelay(kEscapeDelayMs);
    map_keys();
    // The library's window is drawn once, so that reading a key never has it draw again; what it
    // wrote to its own terminal is thrown away.
    curses.typeahead(-1);
    curses.wrefresh(window());
    drain_sink();
    return true;
}

// The library's codes are looked up by the sequences themselves, never by fixed numbers: a code
// means what the description in use says.
void TerminalKeyboard::Decoder::map_keys() {
    for (const NamedKey& named : kNamedKeys) {
        const char* sequence = curses.tigetstr(named.capability);
        if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1) || *sequence == 0) continue;
        const int code = curses.key_defined(sequence);
        if (code > 0) keys.try_emplace(code, named.key);
    }
    int next_code = kFirstOwnKeyCode;
    for (const SequenceKey& common : kCommonSequences) {
        int code = curses.key_defined(common.sequence);
        if (code == 0 && curses.define_key(common.sequence, next_code) == OK) code = next_code++;
        if (code > 0) keys.try_emplace(code, common.key);
    }
}

void TerminalKeyboard::Decoder::drain_sink() const {
    fcntl(sink_master, F_SETFL, fcntl(sink_master, F_GETFL) | O_NONBLOCK);
    char discarded[4096];
    while (read(sink_master, discarded, sizeof discarded) > 0) {
    }
}

int TerminalKeyboard::Decoder::read_within(int milliseconds, wint_t* c) {
    curses.wtimeout(window(), milliseconds);
    const int kind = curses.wget_wch(window(), c);
    curses.nodelay(window(), TRUE);
    return kind;
}

void TerminalKeyboard::Decoder::read_all() {
    wint_t c = 0;
    for (int kind = curses.wget_wch(window(), &c); kind != ERR; kind = curses.wget_wch(window(), &c))
        decode(kind, c);
}

// Terminals differ in which of ^H and ^? their Backspace key sends, and descriptions do not always
// say it right, so both are Backspace, and so is the erase character the terminal was set up with.
// A line feed is Enter unless the keypad's Enter sends a sequence of its own.
KeyStroke TerminalKeyboard::Decoder::byte_key(wint_t byte) const {
    if (byte == 0x08 || byte == 0x7F) return kBackspaceKey;
    if (erase != 0 && byte == erase && (erase < 0x20 || erase == 0x7F)) return kBackspaceKey;
    if (byte == '\n' && line_feed_is_enter) return kEnterKey;
    return key_for_code(static_cast<std::uint8_t>(byte));
}

// A key of the description that the PC does not have. A single control byte that a description
// names as a key (the Linux console's Ctrl-Z as "suspend") is still that byte.
KeyStroke TerminalKeyboard::Decoder::unmapped_key(int code) const {
    char* sequence = curses.keybound(code, 0);
    KeyStroke key = kUnknownKey;
    if (sequence && sequence[0] != 0 && sequence[1] == 0)
        key = byte_key(static_cast<unsigned char>(sequence[0]));
    std::free(sequence);
    return key;
}

void TerminalKeyboard::Decoder::decode(int kind, wint_t c) {
    if (kind == KEY_CODE_YES) {
        if (c == KEY_RESIZE) return;
        const auto found = keys.find(static_cast<int>(c));
        push(found != keys.end() ? found->second : unmapped_key(static_cast<int>(c)));
    } else if (c == 0x1B) {
        escape();
    } else if (c < 0x80) {
        push(byte_key(c));
    } else {
        const std::optional<std::uint8_t> code = cp437_code(static_cast<char32_t>(c));
        push(code ? KeyStroke{*code, scan::None} : kUnknownKey);
    }
}

// ESC that the library did not take as the start of a known sequence: the Esc key alone, the start
// of a sequence nobody described, which is taken whole and refused, or, with a key arriving together
// with it, that key with Alt held.
void TerminalKeyboard::Decoder::escape() {
    wint_t next = 0;
    const int kind = read_within(0, &next);
    if (kind == OK && next == '[') {
        control_sequence();
    } else if (kind == OK && next == 'O') {
        shifted_sequence();
    } else if (kind == ERR) {
        push(kEscapeKey);
    } else {
        with_alt(kind, next);
    }
}

// The key that (kind, c) begins, with Alt: on the PC an extended key with the scan code of a key that
// types a character (Alt-A is 0 and the A key's scan code), and one no table knows for the others.
void TerminalKeyboard::Decoder::with_alt(int kind, wint_t c) {
    const std::size_t first = out->size();
    decode(kind, c);
    if (out->size() == first) return;
    KeyStroke& key = (*out)[first];
    key = key.code != 0 ? extended_key(key.scan) : kUnknownKey;
}

// After ESC [: parameters and intermediates (0x20-0x3F) up to a final character (0x40-0x7E); the
// Linux console's function keys are ESC [ [ and a letter.
void TerminalKeyboard::Decoder::control_sequence() {
    wint_t c = 0;
    int kind = read_within(kSequenceGapMs, &c);
    if (kind != OK || c < 0x20 || c > 0x7E) {
        with_alt(OK, '[');
        if (kind != ERR) decode(kind, c);
        return;
    }
    if (c == '[') kind = read_within(kSequenceGapMs, &c);
    for (int length = 0; kind == OK && c >= 0x20 && c < 0x40 && length < kLongestSequence; ++length)
        kind = read_within(kSequenceGapMs, &c);
    push(kUnknownKey);
    // A character that cannot belong to the sequence is a key of its own.
    if (kind != ERR && !(kind == OK && c >= 0x40 && c <= 0x7E)) decode(kind, c);
}

// After ESC O: digits of a modifier, then one of the final characters; anything else means that O
// was typed with Alt.
void TerminalKeyboard::Decoder::shifted_sequence() {
    wint_t c = 0;
    int kind = read_within(kSequenceGapMs, &c);
    const bool sequence =
        kind == OK && (is_digit(c) || kShiftedFinals.find(static_cast<char>(c)) != std::string_view::npos);
    if (!sequence) {
        with_alt(OK, 'O');
        if (kind != ERR) decode(kind, c);
        return;
    }
    for (int length = 0; kind == OK && is_digit(c) && length < kLongestSequence; ++length)
        kind = read_within(kSequenceGapMs, &c);
    push(kUnknownKey);
    if (kind != ERR &&
        !(kind == OK && c < 0x80 && kShiftedFinals.find(static_cast<char>(c)) != std::string_view::npos))
        decode(kind, c);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open(int fd, std::function<void()> before_wait) {
    const TerminalLibrary* library = terminal_library();
    if (!library) return nullptr;
    std::unique_ptr<TerminalInput> input = TerminalInput::start(fd);
    if (!input) return nullptr;
    auto decoder = std::make_unique<Decoder>(*library);
    if (!decoder->open(input->fd())) return nullptr;
    decoder->erase = found_keys().erase;
    return std::unique_ptr<TerminalKeyboard>(
        new TerminalKeyboard(std::move(input), std::move(before_wait), std::move(decoder)));
}

TerminalKeyboard::TerminalKeyboard(std::unique_ptr<TerminalInput> input, std::function<void()> before_wait,
                                   std::unique_ptr<Decoder> decoder)
    : input_(std::move(input)), fd_(input_->fd()), before_wait_(std::move(before_wait)),
      decoder_(std::move(decoder)) {
    decoder_->out = &keys_;
}

void TerminalKeyboard::set_keypad_application(bool on) {
    if (decoder_) decoder_->line_feed_is_enter = !on;
}

TerminalKeyboard::~TerminalKeyboard() = default;

void TerminalKeyboard::close() {
    decoder_.reset();
    input_.reset();
}

void TerminalKeyboard::read_available() {
    if (decoder_) decoder_->read_all();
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
        if (key_waiting() || break_raised() || termination_pending() || !decoder_ || !input_) return;
        // A terminal that has gone ends the program as its hang-up signal would.
        if (!wait_for_input_or_signal(fd_)) request_termination(Ending::HangUp);
    }
}

void TerminalKeyboard::flush_typeahead() {
    keys_.clear();
    if (decoder_) decoder_->curses.flushinp();
}

} // namespace platform
