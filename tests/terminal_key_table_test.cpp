// The key table of each installed description against one built the plain way: every key string the
// description names and the common sequences in one list, sorted stably by their bytes, each sequence
// kept once with the first key it was given.
#include "platform/pc/pc_keys.h"
#include "platform/terminal/terminal_key_table.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <term.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::KeyTable;

bool usable(const char* sequence) {
    return sequence != nullptr && sequence != reinterpret_cast<const char*>(-1) && *sequence != 0;
}

// The named keys as the terminal library finds them by name, the common sequences, the description's
// other key strings longer than a byte; then sorted stably and each sequence kept once.
std::vector<KeyTable::Entry> built_the_plain_way() {
    std::vector<KeyTable::Entry> entries;
    for (const KeyTable::NamedKey& named : KeyTable::named_keys()) {
        const char* sequence = tigetstr(std::string(named.capability).c_str());
        if (usable(sequence)) entries.push_back({sequence, named.key});
    }
    const KeyTable common = KeyTable::common_sequences();
    entries.insert(entries.end(), common.entries().begin(), common.entries().end());
    const TERMTYPE& type = cur_term->type;
    const int standard = type.num_Strings - type.ext_Strings;
    for (int i = 0; i < type.num_Strings; ++i) {
        const char* name =
            i < standard ? strnames[i] : type.ext_Names[type.ext_Booleans + type.ext_Numbers + i - standard];
        const char* sequence = type.Strings[i];
        if (name != nullptr && name[0] == 'k' && usable(sequence) && sequence[1] != 0)
            entries.push_back({sequence, platform::kUnknownKey});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const KeyTable::Entry& a, const KeyTable::Entry& b) {
        return a.sequence < b.sequence;
    });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const KeyTable::Entry& a, const KeyTable::Entry& b) {
                                  return a.sequence == b.sequence;
                              }),
                  entries.end());
    return entries;
}

std::string shown(const KeyTable::Entry& entry) {
    std::string text;
    for (const char byte : entry.sequence)
        text += byte == '\033' ? std::string("\\E") : std::string(1, byte);
    return text + " {" + std::to_string(entry.key.code) + ", " + std::to_string(entry.key.scan) + "}";
}

TEST(KeyTable, EveryDescriptionGivesTheTableBuiltThePlainWay) {
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_device, 0);
    int compared = 0;
    for (const char* term : {"xterm",
                             "xterm-256color",
                             "xterm-color",
                             "xterm-r6",
                             "xterm-vt220",
                             "xterm-xfree86",
                             "xterm-mono",
                             "screen",
                             "screen-256color",
                             "screen.xterm-256color",
                             "tmux",
                             "tmux-256color",
                             "linux",
                             "rxvt",
                             "rxvt-unicode",
                             "rxvt-unicode-256color",
                             "Eterm",
                             "vt52",
                             "vt100",
                             "vt102",
                             "vt220",
                             "ansi",
                             "pcansi",
                             "cons25",
                             "sun",
                             "wsvt25",
                             "mach-gnu-color",
                             "hurd",
                             "cygwin",
                             "dumb"}) {
        int status = 0;
        if (setupterm(term, null_device, &status) != 0) continue; // not installed
        const std::vector<KeyTable::Entry> expected = built_the_plain_way();
        const std::vector<KeyTable::Entry> table = KeyTable::for_loaded_description().entries();
        EXPECT_EQ(table.size(), expected.size()) << term;
        for (std::size_t i = 0; i < std::min(table.size(), expected.size()); ++i) {
            if (table[i] == expected[i]) continue;
            ADD_FAILURE() << term << ": entry " << i << " is " << shown(table[i]) << ", plainly "
                          << shown(expected[i]);
            break;
        }
        ++compared;
        del_curterm(cur_term);
    }
    close(null_device);
    if (compared == 0) GTEST_SKIP() << "no terminal description is installed";
}

// Keys of real descriptions, as infocmp shows them, with the PC key each stands for written out: a
// check that shares no arithmetic with the table's walk over the description.
TEST(KeyTable, KeysOfRealDescriptions) {
    struct Expected {
        const char* term;
        std::string_view sequence;
        bool present;
        platform::KeyStroke key; // when present
    };
    const Expected expected[] = {
        {"xterm", "\033OA", true, {0, 72}},     // kcuu1: Up
        {"xterm", "\033OM", true, {13, 0xE0}},  // kent: keypad Enter
        {"xterm", "\033[1;5D", true, {0, 115}}, // kLFT5, an extended name: Ctrl-Left
        {"xterm", "\033[3;5~", true, {0, 0}},   // kDC5, an extended name the PC lacks
        {"xterm", "\033[1;5A", true, {0, 0}},   // kUP5, the same
        {"xterm", "\033[3;3~", true, {0, 0}},   // kDC3, the same
        {"xterm", "\033[1;7C", true, {0, 0}},   // kRIT7, the same, near kRIT5 among the names
        {"xterm", "\033[1;6D", true, {0, 0}},   // kLFT6, the same, near kLFT5
        {"xterm", "\033[3J", false, {}},        // E3, an extended string that is no key
        {"linux", "\033[[A", true, {0, 59}},    // kf1: F1
        {"linux", "\033[[E", true, {0, 63}},    // kf5: F5
        {"linux", "\033[3~", true, {0, 83}},    // kdch1: Delete
        {"linux", "\x1a", false, {}},           // kspd, one byte: Ctrl-Z stays a character
        {"vt52", "\033A", true, {0, 72}},       // kcuu1: Up
        {"vt52", "\033?q", true, {0, 0}},       // ka1, a key the PC lacks
        {"vt52", "\b", true, {8, 14}},          // kbs: Backspace, a named key kept though one byte
    };
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_device, 0);
    int checked = 0;
    for (const Expected& key : expected) {
        int status = 0;
        if (setupterm(key.term, null_device, &status) != 0) continue; // not installed
        const KeyTable table = KeyTable::for_loaded_description();
        const auto& entries = table.entries();
        const auto found = std::find_if(entries.begin(), entries.end(), [&key](const KeyTable::Entry& entry) {
            return entry.sequence == key.sequence;
        });
        if (!key.present) {
            EXPECT_EQ(found, entries.end()) << key.term << " " << shown(*found);
        } else if (found == entries.end()) {
            ADD_FAILURE() << key.term << ": no entry " << shown({key.sequence, key.key});
        } else {
            EXPECT_EQ(shown(*found), shown({key.sequence, key.key})) << key.term;
        }
        ++checked;
        del_curterm(cur_term);
    }
    close(null_device);
    if (checked == 0) GTEST_SKIP() << "no terminal description is installed";
}

// Without a description the table is the common sequences.
TEST(KeyTable, WithoutADescriptionTheCommonSequences) {
    ASSERT_EQ(cur_term, nullptr);
    const std::vector<KeyTable::Entry> common = KeyTable::common_sequences().entries();
    EXPECT_EQ(KeyTable::for_loaded_description().entries(), common);
    EXPECT_TRUE(std::is_sorted(
        common.begin(), common.end(),
        [](const KeyTable::Entry& a, const KeyTable::Entry& b) { return a.sequence <= b.sequence; }))
        << "in the order of their bytes, each once";
    EXPECT_FALSE(common.empty());
}

} // namespace
