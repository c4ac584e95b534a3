// The key table: the description's key strings and the common sequences, by their bytes.
#include "platform/terminal/terminal_key_table.h"

#include "platform/pc/pc_keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <term.h>
#include <type_traits>

namespace platform {
namespace {

using NamedKey = KeyTable::NamedKey;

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

// The first eight bytes of a sequence as one number, the missing ones as zeros: two sequences whose
// heads differ are in the order of their heads, so that most comparisons take one instruction.
constexpr std::uint64_t head_of(std::string_view sequence) {
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
        std::uint64_t head = 0;
        for (std::size_t i = 0; i < 8; ++i)
            head = head << 8 | (i < sequence.size() ? static_cast<unsigned char>(sequence[i]) : 0U);
        return head;
    }
    std::uint64_t head = 0;
    std::memcpy(&head, sequence.data(), std::min<std::size_t>(sequence.size(), sizeof head));
    return __builtin_bswap64(head);
}

struct Ordered {
    std::uint64_t head;
    std::string_view sequence;
};
constexpr bool in_order(const Ordered& a, const Ordered& b) {
    return a.head != b.head ? a.head < b.head : a.sequence < b.sequence;
}
constexpr bool same(const Ordered& a, const Ordered& b) {
    return a.head == b.head && a.sequence == b.sequence;
}

// What xterm, tmux, screen, the Linux console and rxvt send when their description lacks it, or when
// the cursor keys are not in the application mode the description assumes.
constexpr KeyTable::Entry kCommonSequences[] = {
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

constexpr std::size_t kNamedCount = std::size(kNamedKeys);
constexpr std::size_t kCommonCount = std::size(kCommonSequences);

struct OrderedKey {
    Ordered order;
    KeyStroke key;
};

// The tables in the order of their bytes and names, sorted once, by the compiler.
constexpr std::array<OrderedKey, kCommonCount> common_in_order() {
    std::array<OrderedKey, kCommonCount> sorted{};
    for (std::size_t i = 0; i < kCommonCount; ++i)
        sorted[i] = {{head_of(kCommonSequences[i].sequence), kCommonSequences[i].sequence},
                     kCommonSequences[i].key};
    std::sort(sorted.begin(), sorted.end(),
              [](const OrderedKey& a, const OrderedKey& b) { return in_order(a.order, b.order); });
    return sorted;
}
constexpr std::array<OrderedKey, kCommonCount> kCommonInOrder = common_in_order();
static_assert(std::adjacent_find(kCommonInOrder.begin(), kCommonInOrder.end(),
                                 [](const OrderedKey& a, const OrderedKey& b) {
                                     return a.order.sequence == b.order.sequence;
                                 }) == kCommonInOrder.end(),
              "each common sequence once");

struct OrderedName {
    Ordered order;
    std::size_t index; // in kNamedKeys
};

// The capability names in their order, with their places in kNamedKeys.
constexpr std::array<OrderedName, kNamedCount> named_in_order() {
    std::array<OrderedName, kNamedCount> sorted{};
    for (std::size_t i = 0; i < kNamedCount; ++i)
        sorted[i] = {{head_of(kNamedKeys[i].capability), kNamedKeys[i].capability}, i};
    std::sort(sorted.begin(), sorted.end(),
              [](const OrderedName& a, const OrderedName& b) { return in_order(a.order, b.order); });
    return sorted;
}
constexpr std::array<OrderedName, kNamedCount> kNamedInOrder = named_in_order();

// The index in kNamedKeys of the capability, or kNamedCount when the PC key has none of that name.
std::size_t named_key_index(std::string_view capability) {
    const Ordered name{head_of(capability), capability};
    const auto* found =
        std::lower_bound(kNamedInOrder.begin(), kNamedInOrder.end(), name,
                         [](const OrderedName& a, const Ordered& b) { return in_order(a.order, b); });
    return found != kNamedInOrder.end() && same(found->order, name) ? found->index : kNamedCount;
}

// Absent, cancelled and empty strings name no key.
bool is_usable(const char* sequence) {
    return sequence != nullptr && sequence != reinterpret_cast<const char*>(-1) && *sequence != 0;
}

// A key of the description with its rank among the sequences given more than one key: the keys it
// names in the order of kNamedKeys first, then its other keys in its own order.
struct RankedKey {
    Ordered order;
    KeyStroke key;
    std::size_t rank;
    bool named;
};

// Every key string of the loaded description (its names begin with k). Those the PC has are found by
// name, the first string of a name as the terminal library finds it; every other key is one the PC
// does not have. One of those that is a single byte (the Linux console's Ctrl-Z as "suspend") is left
// out: it is still that byte.
std::vector<RankedKey> description_keys() {
    std::vector<RankedKey> keys;
    if (cur_term == nullptr) return keys;
    const TERMTYPE& type = cur_term->type;
    const int standard = type.num_Strings - type.ext_Strings;
    std::array<bool, kNamedCount> named_found{};
    for (int i = 0; i < type.num_Strings; ++i) {
        const char* name =
            i < standard ? strnames[i] : type.ext_Names[type.ext_Booleans + type.ext_Numbers + i - standard];
        const char* sequence = type.Strings[i];
        if (name == nullptr || name[0] != 'k' || !is_usable(sequence)) continue;
        const std::size_t named = named_key_index(name);
        if (named < kNamedCount && !named_found[named]) {
            named_found[named] = true;
            keys.push_back({{head_of(sequence), sequence}, kNamedKeys[named].key, named, true});
        } else if (sequence[1] != 0) {
            keys.push_back({{head_of(sequence), sequence},
                            kUnknownKey,
                            kNamedCount + static_cast<std::size_t>(i),
                            false});
        }
    }
    return keys;
}

} // namespace

std::span<const KeyTable::NamedKey> KeyTable::named_keys() {
    return kNamedKeys;
}

KeyTable KeyTable::common_sequences() {
    KeyTable table;
    table.entries_.reserve(kCommonCount);
    for (const OrderedKey& common : kCommonInOrder)
        table.entries_.push_back({common.order.sequence, common.key});
    return table;
}

// A sequence given more than one key keeps the one the description names it as, else the common
// sequence's, else the first other key of the description. The common sequences are in order already:
// only the description's keys are sorted, then the two merged.
KeyTable KeyTable::for_loaded_description() {
    std::vector<RankedKey> own = description_keys();
    std::sort(own.begin(), own.end(), [](const RankedKey& a, const RankedKey& b) {
        return !same(a.order, b.order) ? in_order(a.order, b.order) : a.rank < b.rank;
    });
    KeyTable table;
    table.entries_.reserve(own.size() + kCommonCount);
    const auto* common = kCommonInOrder.begin();
    for (std::size_t i = 0; i < own.size(); ++i) {
        const RankedKey& key = own[i];
        if (i > 0 && same(own[i - 1].order, key.order)) continue;
        for (; common != kCommonInOrder.end() && in_order(common->order, key.order); ++common)
            table.entries_.push_back({common->order.sequence, common->key});
        if (common != kCommonInOrder.end() && same(common->order, key.order)) {
            table.entries_.push_back({key.order.sequence, key.named ? key.key : common->key});
            ++common;
        } else {
            table.entries_.push_back({key.order.sequence, key.key});
        }
    }
    for (; common != kCommonInOrder.end(); ++common)
        table.entries_.push_back({common->order.sequence, common->key});
    return table;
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
