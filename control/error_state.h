// The failure bookkeeping of the whole program: the ErrorState record, and the job's LineTable with
// find_line, which names the job line that holds a position in the job's code.
#pragma once

#include "control/failure.h"

#include <cstdint>
#include <vector>

namespace control {

// A position in the job's code: line number x 100 + the statement's place in its line (1, 2, ...),
// so a statement's position lies just after its line's start. 0 lies before the first line.
using CodePosition = std::uint16_t;

constexpr CodePosition line_start(std::uint16_t line) {
    return static_cast<CodePosition>(line * 100);
}
constexpr CodePosition statement_at(std::uint16_t line, std::uint16_t statement) {
    return static_cast<CodePosition>(line * 100 + statement);
}

struct ErrorState {
    CodePosition trap_line = 0; // 0 = no trap
    std::uint8_t handling = 0;  // set once a failure has been passed to the handler
    std::uint16_t last_code = 0;
    CodePosition failing_position = 0;
    std::uint16_t failing_line = 0;
    std::int16_t subroutine_depth = 0;
    std::uint32_t level_mark = 0; // stack position of the job's current level
};

struct LineEntry {
    CodePosition start;
    std::uint16_t number;
};

class LineTable {
  public:
    LineTable() = default;
    explicit LineTable(std::vector<LineEntry> entries) : entries_(std::move(entries)) {}
    // The line with the greatest start strictly below the position (of equal starts the later wins);
    // 0 when none lies below it.
    std::uint16_t find_line(CodePosition position) const;
    std::uint16_t last_line() const;

  private:
    std::vector<LineEntry> entries_;
};

} // namespace control
