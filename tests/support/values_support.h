// Small helpers the tests share: texts made from string literals and read back, the ErrorCode that a
// call raises, and the job's variables as plain text variables.
#pragma once

#include "control/failure.h"
#include "values/data_area.h"
#include "values/string_area.h"
#include "values/text.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

// A temporary text holding these bytes, as the item reader or the line editor makes one.
inline values::TextDescriptor make_text(values::StringArea& area, std::string_view bytes) {
    return values::make_text(area,
                             std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

inline std::string text_of(const values::StringArea& area, values::TextDescriptor t) {
    const auto bytes = area.bytes(t);
    return {bytes.begin(), bytes.end()};
}

// The ErrorCode the call raises, or 0 when it raises none.
template <typename F> int failure_code(F&& f) {
    try {
        f();
    } catch (const control::Failure& failure) {
        return failure.code;
    }
    return 0;
}

// The k-th descriptor of the job's variable area, a text variable that starts empty.
inline values::TextDescriptor variable(int k) {
    return values::TextDescriptor{static_cast<values::Offset>(values::layout::kJobVariables + 4 * k)};
}

} // namespace test_support
