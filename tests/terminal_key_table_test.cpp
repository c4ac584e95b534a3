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
