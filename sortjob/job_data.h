// The job's variables, tables and constants in the data area: the EntryTable (slots 0..5000), the two
// tables of the BoundStack (slots 0..3000), the display text, the two names, the job's Numbers, and the
// fixed texts and numeric constants in the constant area.
#pragma once

#include "values/data_area.h"
#include "values/number.h"
#include "values/string_area.h"

#include <cstdint>

namespace sortjob {

inline constexpr int kEntrySlots = 5001;
inline constexpr int kBoundSlots = 3001;

namespace job_layout {
using values::Offset;
inline constexpr Offset kEntries = 0x0900;
inline constexpr Offset kLowerBounds = kEntries + kEntrySlots * 4;
inline constexpr Offset kUpperBounds = kLowerBounds + kBoundSlots * 4;
inline constexpr Offset kDisplayText = kUpperBounds + kBoundSlots * 4;
inline constexpr Offset kInputName = kDisplayText + 4;
inline constexpr Offset kOutputName = kInputName + 4;
inline constexpr Offset kEntryCount = kOutputName + 4;      // N
inline constexpr Offset kMarqueePosition = kEntryCount + 4; // P
inline constexpr Offset kDepth = kMarqueePosition + 4;      // S
inline constexpr Offset kLower = kDepth + 4;                // L
inline constexpr Offset kUpper = kLower + 4;                // R
inline constexpr Offset kScanI = kUpper + 4;
inline constexpr Offset kScanJ = kScanI + 4;
inline constexpr Offset kInsertK = kScanJ + 4;
inline constexpr Offset kWriteIndex = kInsertK + 4;
inline constexpr Offset kWriteLimit = kWriteIndex + 4;
inline constexpr Offset kEnd = kWriteLimit + 4;
static_assert(kEnd - 1 <= values::layout::kJobVariablesEnd, "the job's variables overrun their area");
} // namespace job_layout

// The two 66-character credit lines, in the program's own words.
inline constexpr const char* kFirstCredit =
    "Puts the entries of a text file in ascending order of their bytes.";
inline constexpr const char* kSecondCredit =
    "Sorting now: the result goes to the output as soon as it is ready.";

struct JobConstants {
    values::TextDescriptor title, rule, first_credit, entry_limit, empty, input_prompt, output_note,
        output_prompt, working_text, second_credit;
    values::Offset half, forty, one, two, nine, minus_one; // Numbers
};

// Lays the job's fixed texts and numeric constants out in the constant area.
JobConstants lay_out_constants(values::DataArea& data);

inline values::TextDescriptor entry_slot(int slot) {
    return values::TextDescriptor{static_cast<values::Offset>(job_layout::kEntries + slot * 4)};
}
inline values::Offset lower_bound_slot(int slot) {
    return static_cast<values::Offset>(job_layout::kLowerBounds + slot * 4);
}
inline values::Offset upper_bound_slot(int slot) {
    return static_cast<values::Offset>(job_layout::kUpperBounds + slot * 4);
}

} // namespace sortjob
