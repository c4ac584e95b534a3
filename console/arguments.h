// Optional arguments of the screen operations: the arguments given, in order, any but the last may be
// omitted. Each given one must lie in 0..255 (else ErrorCode 5); more than an operation takes is
// ErrorCode 2.
#pragma once

#include <optional>
#include <vector>

namespace console {

using Arguments = std::vector<std::optional<int>>;

} // namespace console
