// The key sequences a terminal sends, each with the PC key it stands for: the keys the terminal's
// description (terminfo) names, the common sequences a description may lack, and the description's other
// keys, which the PC does not have. Looked up by the bytes as they arrive.
#pragma once

#include "platform/pc/keyboard.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

class KeyTable {
  public:
    // The common sequences alone, as for a terminal without a description.
    static KeyTable common_sequences();
    // For the description loaded last (see load_terminal_description): a sequence is the key the
    // description names it as, else the common sequence's key, else a key the PC lacks when it is
    // another key of the description. The common sequences alone when none is loaded.
    static KeyTable for_loaded_description();

    enum class Found {
        Nothing,   // no sequence begins with the bytes
        Beginning, // the bytes are the beginning of a sequence, still to come whole
        Key,       // the bytes begin with a whole sequence
    };
    struct Match {
        Found found = Found::Nothing;
        std::size_t length = 0; // of the whole sequence
        KeyStroke key;
    };
    // What the bytes begin with. A sequence that begins a longer one is taken as soon as it is whole.
    Match match(std::string_view bytes) const;

    // The bytes of a sequence stay where they are: in the description, loaded for the rest of the run,
    // or in the program's own table.
    struct Entry {
        std::string_view sequence;
        KeyStroke key;
        bool operator==(const Entry&) const = default;
    };
    // In the order of their bytes, each sequence once.
    const std::vector<Entry>& entries() const { return entries_; }

    // The description's names of the keys the PC has, each with its key; where a description gives
    // two of them one sequence, the one listed first wins.
    struct NamedKey {
        std::string_view capability;
        KeyStroke key;
    };
    static std::span<const NamedKey> named_keys();

  private:
    KeyTable() = default;

    std::vector<Entry> entries_;
};

} // namespace platform
