// Optional arguments of the screen operations: the arguments given, in order, any but the last may be
// omitted. Each given one must lie in 0..255 (else ErrorCode 5); more than an operation takes is
// ErrorCode 2.
#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

namespace console {

using Arguments = std::vector<std::optional<int>>;

// The arguments with the omitted ones, and those after the last given, taken from current (one value
// per position the operation takes). Raises ErrorCode 2 for more arguments than positions or an
// omitted last argument, ErrorCode 5 for a given argument outside 0..255; checks all before returning.
std::vector<int> fill_arguments(const Arguments& args, std::initializer_list<int> current);

} // namespace console
