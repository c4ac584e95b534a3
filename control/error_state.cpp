/*
 * Finds line numbers by scanning every entry, so the table needs no order; 0 means none was found.
 */
#include "control/error_state.h"

namespace control {

std::uint16_t LineTable::find_line(CodePosition position) const {
    std::uint16_t number = 0;
    CodePosition best = 0;
    bool found = false;
    for (const LineEntry& e : entries_) {
        // A start equal to the position does not count: with starts 10 and 20, position 20 gives
        // the line at 10.
        if (e.start < position && (!found || e.start >= best)) {
            best = e.start;
            number = e.number;
            found = true;
        }
    }
    return number;
}

std::uint16_t LineTable::last_line() const {
    std::uint16_t number = 0;
    CodePosition best = 0;
    for (const LineEntry& e : entries_) {
        // Of equal starts, the later entry wins.
        if (e.start >= best) {
            best = e.start;
            number = e.number;
        }
    }
    return number;
}

} // namespace control
