// Whether this build starts with the short roads on (CMake's TALVEN_SHORT_ROADS): read where the way
// is fixed when the program is built, and as the start of the one switch over the short roads
// (values/short_roads.h).
#pragma once

namespace platform {

#ifdef TALVEN_SHORT_ROADS_OFF
inline constexpr bool kShortRoadsBuilt = false;
#else
inline constexpr bool kShortRoadsBuilt = true;
#endif

// The way a build takes: the short road where the roads are on, the general way where they are off.
template <typename Way> constexpr Way built_way(Way general, Way short_road) {
    return kShortRoadsBuilt ? short_road : general;
}

} // namespace platform
