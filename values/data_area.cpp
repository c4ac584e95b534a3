#include "values/data_area.h"

#include <algorithm>

namespace values {

DataArea::DataArea(std::uint32_t size)
    : size_(std::clamp(size & ~1u, layout::MinimumSize, layout::MaximumSize)) {}

} // namespace values
