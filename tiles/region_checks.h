// Checks of the values that define a region. Internal to the library; run
// inside the library's floating-point environment.
#ifndef TILES_REGION_CHECKS_H
#define TILES_REGION_CHECKS_H

#include <cmath>

#include "tiles/regions.h"

namespace tiles {

inline bool is_number(double x) { return std::isfinite(x); }
inline bool ra_in_range(double x) { return x >= 0.0 && x <= 360.0; }
inline bool dec_in_range(double x) { return x >= -90.0 && x <= 90.0; }
inline bool radius_in_range(double x) { return x >= 0.0 && x <= 180.0; }

// A right ascension of the turn as a value of [0, 360): 360 and -0 as 0.
inline double ra_of_turn(double x) { return x == 360.0 || x == 0.0 ? 0.0 : x; }

}  // namespace tiles

#endif
