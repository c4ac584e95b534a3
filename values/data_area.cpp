#include "values/data_area.h"

#include <algorithm>

namespace values {

// The bytes start as zeros, and those of a machine in fresh memory are only made when they are used.
DataArea::DataArea(std::uint32_t size)
    : size_(std::clamp(size & ~1u, layout::kMinimumSize, layout::kMaximumSize)) {
    platform::zero_bytes(bytes_.data(), bytes_.size());
}

} // namespace values
