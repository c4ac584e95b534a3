// Key decoder: the bytes taken so far, cut into units from the front, each a key or nothing.
#include "platform/terminal/terminal_key_decoder.h"

#include "platform/pc/glyphs.h"
#include "platform/pc/pc_keys.h"

#include <cwchar>
#include <utility>

namespace platform {
namespace {

constexpr std::uint8_t kEscape = 0x1B;
// Parameters and intermediates taken into a sequence nobody described; more are typed keys.
constexpr std::size_t kLongestSequence = 16;
// Final characters of the sequences that begin with Esc O (after any digits of a modifier).
constexpr std::string_view kShiftedFinals = "ABCDEFHMPQRSXabcdjklmnopqrstuvwxy";

constexpr KeyStroke kEscapeKey{27, scan::kEscape};
constexpr KeyStroke kBackspaceKey{8, scan::kBackspace};
constexpr KeyStroke kEnterKey{13, scan::kEnter};

bool is_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

bool is_parameter(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x40;
}

bool is_final(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

bool is_shifted_final(std::uint8_t byte) {
    return byte < 0x80 && kShiftedFinals.find(static_cast<char>(byte)) != std::string_view::npos;
}

// On the PC, Alt with a key that types a character is an extended key with that key's scan code (Alt-A
// is 0 and the A key's scan code); Alt with any other key is one no table knows.
KeyStroke alt_held(KeyStroke key) {
    return key.code != 0 ? extended_key(key.scan) : kUnknownKey;
}

} // namespace

KeyDecoder::KeyDecoder(KeyTable table, std::uint8_t erase) : table_(std::move(table)), erase_(erase) {}

void KeyDecoder::decode(bool paused, std::deque<KeyStroke>& out) {
    paused_ = paused;
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::optional<Unit> unit = unit_at(at);
        if (!unit) break;
        if (unit->key) out.push_back(*unit->key);
        escape_run_ = unit->length == 1 && unit->key == kEscapeKey;
        at += unit->length;
    }
    pending_.erase(0, at);
    if (paused) escape_run_ = false;
}

std::optional<std::uint8_t> KeyDecoder::byte_at(std::size_t at) const {
    if (at >= pending_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(pending_[at]);
}

std::optional<KeyDecoder::Unit> KeyDecoder::unit_at(std::size_t at) const {
    const KeyTable::Match match = table_.match(std::string_view(pending_).substr(at));
    if (match.found == KeyTable::Found::Key) return Unit{match.length, match.key};
    if (match.found == KeyTable::Found::Beginning && !paused_) return std::nullopt;
    const std::uint8_t byte = *byte_at(at);
    if (byte == kEscape) return escape(at);
    if (byte < 0x80) return Unit{1, byte_key(byte)};
    return character(at);
}

// Terminals differ in which of ^H and ^? their Backspace key sends, and descriptions do not always
// say it right, so both are Backspace, and so is the erase character the terminal was set up with.
KeyStroke KeyDecoder::byte_key(std::uint8_t byte) const {
    if (byte == 0x08 || byte == 0x7F) return kBackspaceKey;
    if (erase_ != 0 && byte == erase_ && (erase_ < 0x20 || erase_ == 0x7F)) return kBackspaceKey;
    if (byte == '\n' && line_feed_is_enter_) return kEnterKey;
    return key_for_code(byte);
}

// Esc that begins no sequence of the table: the Esc key alone, the beginning of a sequence nobody
// described, or, with a key arriving together with it, that key with Alt held (Alt applies once).
std::optional<KeyDecoder::Unit> KeyDecoder::escape(std::size_t at) const {
    const std::optional<std::uint8_t> next = byte_at(at + 1);
    if (!next) {
        if (more_may_come(at + 1)) return std::nullopt;
        return Unit{1, kEscapeKey};
    }
    if (*next == '[') return control_sequence(at);
    if (*next == 'O') return shifted_sequence(at);
    if (*next == kEscape) return escape_pair(at);
    return with_alt(at + 1);
}

// Esc Esc: Alt-Esc when the two come alone, as a terminal sends that; Alt with the sequence that the
// second begins. A third Esc right behind them makes a run, which a held Esc key sends faster than the
// escape delay, or a paste: each Esc of it is the Esc key, the last two too. The unit after the first
// Esc begins with no Esc pair, so none is looked for in it again.
std::optional<KeyDecoder::Unit> KeyDecoder::escape_pair(std::size_t at) const {
    if (escape_run_) return Unit{1, kEscapeKey};
    const std::optional<std::uint8_t> third = byte_at(at + 2);
    if (!third && more_may_come(at + 2)) return std::nullopt;
    if (third == kEscape) return Unit{1, kEscapeKey};
    return with_alt(at + 1);
}

// The unit after an Esc, with Alt held. Bytes that are no character leave the Esc key alone.
std::optional<KeyDecoder::Unit> KeyDecoder::with_alt(std::size_t at) const {
    const std::optional<Unit> unit = unit_at(at);
    if (!unit) return std::nullopt;
    return Unit{1 + unit->length, unit->key ? alt_held(*unit->key) : kEscapeKey};
}

// After Esc [: parameters and intermediates (0x20-0x3F) up to a final character (0x40-0x7E); the
// Linux console's function keys are Esc [ [ and a letter. A byte that cannot belong to the sequence
// ends it and is a key of its own; one that cannot begin it means that [ was typed with Alt.
std::optional<KeyDecoder::Unit> KeyDecoder::control_sequence(std::size_t at) const {
    std::size_t end = at + 2;
    std::optional<std::uint8_t> byte = byte_at(end);
    if (!byte && more_may_come(end)) return std::nullopt;
    if (!byte || *byte < 0x20 || *byte > 0x7E) return Unit{2, alt_held(byte_key('['))};
    if (*byte == '[') byte = byte_at(++end);
    for (std::size_t length = 0; byte && is_parameter(*byte) && length < kLongestSequence; ++length)
        byte = byte_at(++end);
    if (!byte && more_may_come(end)) return std::nullopt;
    if (byte && is_final(*byte)) ++end;
    return Unit{end - at, kUnknownKey};
}

// After Esc O: the digits of a modifier, then one of the final characters; anything else means that O
// was typed with Alt.
std::optional<KeyDecoder::Unit> KeyDecoder::shifted_sequence(std::size_t at) const {
    std::size_t end = at + 2;
    std::optional<std::uint8_t> byte = byte_at(end);
    if (!byte && more_may_come(end)) return std::nullopt;
    if (!byte || !(is_digit(*byte) || is_shifted_final(*byte))) return Unit{2, alt_held(byte_key('O'))};
    for (std::size_t length = 0; byte && is_digit(*byte) && length < kLongestSequence; ++length)
        byte = byte_at(++end);
    if (!byte && more_may_come(end)) return std::nullopt;
    if (byte && is_shifted_final(*byte)) ++end;
    return Unit{end - at, kUnknownKey};
}

// A character in the locale's encoding, as its code page 437 code; one the code page lacks is a key no
// table knows. Bytes that are no character are dropped one by one, so that what follows still counts;
// a character cut off by a pause is dropped whole.
std::optional<KeyDecoder::Unit> KeyDecoder::character(std::size_t at) const {
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, pending_.data() + at, pending_.size() - at, &state);
    if (length == static_cast<std::size_t>(-2)) {
        if (!paused_) return std::nullopt;
        return Unit{pending_.size() - at, std::nullopt};
    }
    if (length == static_cast<std::size_t>(-1) || length == 0) return Unit{1, std::nullopt};
    const std::optional<std::uint8_t> code = cp437_code(static_cast<char32_t>(wide));
    return Unit{length, code ? KeyStroke{*code, scan::kNone} : kUnknownKey};
}

} // namespace platform
