// The key table: the description's key strings and the common sequences, by their bytes.
#include "platform/terminal/terminal_key_table.h"

#include "platform/pc/pc_keys.h"

#include <algorithm>
#include <term.h>

namespace platform {
namespace {

struct NamedKey {
    const char* capability;
    KeyStroke key;
};

constexpr NamedKey kNamedKeys[] = {
    {"kcub1", extended_key(scan::kLeft)},
    {"kcuf1", extended_key(scan::kRight)},
    {"kcuu1", extended_key(scan::kUp)},
    {"kcud1", extended_key(scan::kDown)},
    {"khome", extended_key(scan::kHome)},
    {"kend", extended_key(scan::kEnd)},
    {"kich1", extended_key(scan::kInsert)},
    {"kdch1", extended_key(scan::kDelete)},
    {"kpp", extended_key(scan::kPageUp)},
    {"knp", extended_key(scan::kPageDown)},
    {"kLFT5", extended_key(scan::kCtrlLeft)},
    {"kRIT5", extended_key(scan::kCtrlRight)},
    {"kEND5", extended_key(scan::kCtrlEnd)},
    {"kHOM5", extended_key(scan::kCtrlHome)},
    {"kNXT5", extended_key(scan::kCtrlPageDown)},
    {"kPRV5", extended_key(scan::kCtrlPageUp)},
    {"kf1", extended_key(scan::kF1)},
    {"kf2", extended_key(scan::kF1 + 1)},
    {"kf3", extended_key(scan::kF1 + 2)},
    {"kf4", extended_key(scan::kF1 + 3)},
    {"kf5", extended_key(scan::kF1 + 4)},
    {"kf6", extended_key(scan::kF1 + 5)},
    {"kf7", extended_key(scan::kF1 + 6)},
    {"kf8", extended_key(scan::kF1 + 7)},
    {"kf9", extended_key(scan::kF1 + 8)},
    {"kf10", extended_key(scan::kF1 + 9)},
    {"kf11", extended_key(scan::kF11)},
    {"kf12", extended_key(scan::kF12)},
    {"kcbt", extended_key(scan::kTab)},
    {"kbs", KeyStroke{8, scan::kBackspace}},
    {"kent", KeyStroke{13, scan::kKeypadEnter}},
};

struct SequenceKey {
    const char* sequence;
    KeyStroke key;
};

// What xterm, tmux, screen, the Linux console and rxvt send when their description lacks it, or when
// the cursor keys are not in the application mode the description assumes.
constexpr SequenceKey kCommonSequences[] = {
    {"\033[A", extended_key(scan::kUp)},
    {"\033[B", extended_key(scan::kDown)},
    {"\033[C", extended_key(scan::kRight)},
    {"\033[D", extended_key(scan::kLeft)},
    {"\033OA", extended_key(scan::kUp)},
    {"\033OB", extended_key(scan::kDown)},
    {"\033OC", extended_key(scan::kRight)},
    {"\033OD", extended_key(scan::kLeft)},
    {"\033[H", extended_key(scan::kHome)},
    {"\033OH", extended_key(scan::kHome)},
    {"\033[1~", extended_key(scan::kHome)},
    {"\033[7~", extended_key(scan::kHome)},
    {"\033[F", extended_key(scan::kEnd)},
    {"\033OF", extended_key(scan::kEnd)},
    {"\033[4~", extended_key(scan::kEnd)},
    {"\033[8~", extended_key(scan::kEnd)},
    {"\033[2~", extended_key(scan::kInsert)},
    {"\033[3~", extended_key(scan::kDelete)},
    {"\033[5~", extended_key(scan::kPageUp)},
    {"\033[6~", extended_key(scan::kPageDown)},
    {"\033[1;5D", extended_key(scan::kCtrlLeft)},
    {"\033[5D", extended_key(scan::kCtrlLeft)},
    {"\033O5D", extended_key(scan::kCtrlLeft)},
    {"\033Od", extended_key(scan::kCtrlLeft)},
    {"\033[1;5C", extended_key(scan::kCtrlRight)},
    {"\033[5C", extended_key(scan::kCtrlRight)},
    {"\033O5C", extended_key(scan::kCtrlRight)},
    {"\033Oc", extended_key(scan::kCtrlRight)},
    {"\033[1;5F", extended_key(scan::kCtrlEnd)},
    {"\033[4;5~", extended_key(scan::kCtrlEnd)},
    {"\033[8^", extended_key(scan::kCtrlEnd)},
    {"\033O5F", extended_key(scan::kCtrlEnd)},
    {"\033[1;5H", extended_key(scan::kCtrlHome)},
    {"\033[1;5~", extended_key(scan::kCtrlHome)},
    {"\033[7^", extended_key(scan::kCtrlHome)},
    {"\033O5H", extended_key(scan::kCtrlHome)},
    {"\033[6;5~", extended_key(scan::kCtrlPageDown)},
    {"\033[6^", extended_key(scan::kCtrlPageDown)},
    {"\033[5;5~", extended_key(scan::kCtrlPageUp)},
    {"\033[5^", extended_key(scan::kCtrlPageUp)},
    {"\033OP", extended_key(scan::kF1)},
    {"\033OQ", extended_key(scan::kF1 + 1)},
    {"\033OR", extended_key(scan::kF1 + 2)},
    {"\033OS", extended_key(scan::kF1 + 3)},
    {"\033[11~", extended_key(scan::kF1)},
    {"\033[12~", extended_key(scan::kF1 + 1)},
    {"\033[13~", extended_key(scan::kF1 + 2)},
    {"\033[14~", extended_key(scan::kF1 + 3)},
    {"\033[[A", extended_key(scan::kF1)},
    {"\033[[B", extended_key(scan::kF1 + 1)},
    {"\033[[C", extended_key(scan::kF1 + 2)},
    {"\033[[D", extended_key(scan::kF1 + 3)},
    {"\033[[E", extended_key(scan::kF1 + 4)},
    {"\033[15~", extended_key(scan::kF1 + 4)},
    {"\033[17~", extended_key(scan::kF1 + 5)},
    {"\033[18~", extended_key(scan::kF1 + 6)},
    {"\033[19~", extended_key(scan::kF1 + 7)},
    {"\033[20~", extended_key(scan::kF1 + 8)},
    {"\033[21~", extended_key(scan::kF1 + 9)},
    {"\033[23~", extended_key(scan::kF11)},
    {"\033[24~", extended_key(scan::kF12)},
    {"\033[Z", extended_key(scan::kTab)},
    // Ctrl-Backspace where a terminal sends a sequence of its own for it.
    {"\033[127;5u", KeyStroke{127, scan::kBackspace}},
    {"\033[27;5;127~", KeyStroke{127, scan::kBackspace}},
    // The numeric keypad in application mode types its characters, as the PC's does with NumLock.
    {"\033OM", KeyStroke{13, scan::kKeypadEnter}},
    {"\033Oj", KeyStroke{'*', 55}},
    {"\033Ok", KeyStroke{'+', 78}},
    {"\033Om", KeyStroke{'-', 74}},
    {"\033On", KeyStroke{'.', 83}},
    {"\033Oo", KeyStroke{'/', scan::kKeypadEnter}},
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

// Absent, cancelled and empty strings name no key.
bool is_usable(const char* sequence) {
    return sequence != nullptr && sequence != reinterpret_cast<const char*>(-1) && *sequence != 0;
}

// A string of the loaded description; nullptr when it lacks it or none is loaded.
const char* description_string(const char* name) {
    if (cur_term == nullptr) return nullptr;
    const char* value = tigetstr(name);
    return is_usable(value) ? value : nullptr;
}

} // namespace

KeyTable KeyTable::common_sequences() {
    KeyTable table;
    table.add_common_sequences();
    table.sort();
    return table;
}

KeyTable KeyTable::for_loaded_description() {
    KeyTable table;
    table.add_named_keys();
    table.add_common_sequences();
    table.add_description_keys();
    table.sort();
    return table;
}

void KeyTable::add_named_keys() {
    for (const NamedKey& named : kNamedKeys)
        if (const char* sequence = description_string(named.capability))
            entries_.push_back({sequence, named.key});
}

void KeyTable::add_common_sequences() {
    for (const SequenceKey& common : kCommonSequences)
        entries_.push_back({common.sequence, common.key});
}

// Every other key of the description (its names begin with k) is one the PC does not have. One that is a
// single byte (the Linux console's Ctrl-Z as "suspend") is left out: it is still that byte.
void KeyTable::add_description_keys() {
    if (cur_term == nullptr) return;
    const TERMTYPE& type = cur_term->type;
    const int standard = type.num_Strings - type.ext_Strings;
    for (int i = 0; i < type.num_Strings; ++i) {
        const char* name =
            i < standard ? strnames[i] : type.ext_Names[type.ext_Booleans + type.ext_Numbers + i - standard];
        const char* sequence = type.Strings[i];
        if (name != nullptr && name[0] == 'k' && is_usable(sequence) && sequence[1] != 0)
            entries_.push_back({sequence, kUnknownKey});
    }
}

void KeyTable::sort() {
    const auto by_bytes = [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; };
    std::stable_sort(entries_.begin(), entries_.end(), by_bytes);
    const auto same = [](const Entry& a, const Entry& b) { return a.sequence == b.sequence; };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same), entries_.end());
}

KeyTable::Match KeyTable::match(std::string_view bytes) const {
    for (std::size_t length = 1; length <= bytes.size(); ++length) {
        const std::string_view start = bytes.substr(0, length);
        const auto found =
            std::lower_bound(entries_.begin(), entries_.end(), start,
                             [](const Entry& entry, std::string_view key) { return entry.sequence < key; });
        if (found == entries_.end() || found->sequence.substr(0, length) != start) return {};
        if (found->sequence.size() == length) return {Found::Key, length, found->key};
    }
    return {bytes.empty() ? Found::Nothing : Found::Beginning, 0, {}};
}

} // namespace platform
