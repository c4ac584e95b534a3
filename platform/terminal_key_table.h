// The key sequences a terminal sends, each with the PC key it stands for: the keys the terminal's
// description (terminfo) names, the common sequences a description may lack, and the description's other
// keys, which the PC does not have. Looked up by the bytes as they arrive.
#pragma once

#include "platform/keyboard.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace platform {

class KeyTable {
  public:
    // The common sequences alone, as for a terminal without a description.
    static KeyTable common_sequences();
    // The keys of the description loaded last (see load_terminal_description) before the common
    // sequences; the common sequences alone when none is loaded.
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

  private:
    KeyTable() = default;
    // The first key given a sequence keeps it.
    void add(std::string_view sequence, KeyStroke key);
    void add_named_keys();
    void add_common_sequences();
    void add_description_keys();

    std::map<std::string, KeyStroke, std::less<>> keys_;
    std::set<std::string, std::less<>> beginnings_; // every proper beginning of a sequence
};

} // namespace platform
