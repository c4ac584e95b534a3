// Optional arguments of the screen operations: the arguments given, in order, any but the last may be
// omitted. Each given one must lie in 0..255 (else error::kIllegalFunctionCall); more than an operation
// takes is error::kSyntaxError.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace console {

// Held in place, with no allocation, since the marquee gives them four times per step of the sort: the
// values and a bit for each one given.
class Arguments {
  public:
    static constexpr std::size_t kCapacity = 8; // more than any operation takes, so that excess is seen
    Arguments() = default;
    Arguments(std::initializer_list<std::optional<int>> given) : size_(given.size()) {
        assert(given.size() <= kCapacity && "more arguments than any statement holds");
        std::size_t i = 0;
        for (const std::optional<int>& a : given) {
            if (a) {
                values_[i] = *a;
                given_ |= static_cast<std::uint8_t>(1u << i);
            }
            ++i;
        }
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::optional<int> operator[](std::size_t i) const {
        return (given_ >> i & 1u) != 0 ? std::optional<int>(values_[i]) : std::nullopt;
    }
    std::optional<int> back() const { return (*this)[size_ - 1]; }

  private:
    std::array<int, kCapacity> values_{};
    std::uint8_t given_ = 0;
    std::size_t size_ = 0;
};

// One value per position an operation takes.
using ArgumentValues = std::array<int, Arguments::kCapacity>;

[[noreturn]] void refuse_arguments(int code); // raises the ErrorCode

// The arguments with the omitted ones, and those after the last given, taken from current (one value
// per position the operation takes). Raises error::kSyntaxError for more arguments than positions or
// an omitted last argument, error::kIllegalFunctionCall for a given argument outside 0..255; checks all
// before returning. Inline, so that each caller's fixed list of current values folds into it.
inline ArgumentValues fill_arguments(const Arguments& args, std::initializer_list<int> current) {
    if (args.size() > current.size()) refuse_arguments(2);
    if (!args.empty() && !args.back()) refuse_arguments(2);
    ArgumentValues values{};
    std::size_t i = 0;
    for (int value : current)
        values[i++] = value;
    for (i = 0; i < args.size(); ++i) {
        if (!args[i]) continue;
        if (*args[i] < 0 || *args[i] > 255) refuse_arguments(5);
        values[i] = *args[i];
    }
    return values;
}

} // namespace console
