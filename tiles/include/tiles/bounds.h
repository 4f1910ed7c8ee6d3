// Exact bounds of the files of the store, in degrees as typed at the
// console.
#ifndef TILES_BOUNDS_H
#define TILES_BOUNDS_H

#include "tiles/errors.h"
#include "tiles/store.h"

namespace tiles {

// The least and the greatest double of right ascension and of declination
// (degrees) that give a file, within [0, 360) and [-90, 90].
struct TileBounds {
  double ra_min;
  double ra_max;
  double dec_min;
  double dec_max;
};

// Bounds of a file.
//
// Given:
//   f        TileFile     any
// Returned:
//   out                   its bounds, degrees (left as it was on an error)
//   (function value)      RegionError::none, or not_a_file when f is no
//                         file of the store (is_store_file false)
//
// Notes:
// 1) Every double of [ra_min, ra_max] x [dec_min, dec_max] gives f, and the
//    next double outward on any side gives another file (or lies outside
//    [0, 360) x [-90, 90]). The bounds come from Quembrant's own arithmetic,
//    quirks included: the cell 3.00 ends just below 3.25 + one step of the
//    product, so 3.25 itself is in it; the band N0.00 begins at the negative
//    declination (about -4.45e-322) whose conversion still gives -0.
// 2) A polar file's right ascension bounds are 0 and the greatest double
//    below 360.
// 3) Pure and exact; no floating-point operation on the caller's side: the
//    caller's environment does not matter and is left as found.
RegionError tile_bounds(const TileFile& f, TileBounds& out);

// Least right ascension (degrees, >= 0) in the cell k, for k from 0 to
// RA_CELLS; ra_cell_start(RA_CELLS) is the least value past the last cell,
// 360. NaN for any other k.
double ra_cell_start(int k);

// Least declination (degrees, >= -90) in the ring r (see store.h), for r from
// 0 to RINGS; ring_start(RINGS) is the double just above 90. NaN for any other
// r.
double ring_start(int r);

// Cell of a right ascension in [0, 360) and ring of a declination in
// [-90, 90] (degrees), read from the bounds: what Quembrant gives, with no
// arithmetic. The value must not be NaN.
int ra_cell_of_degrees(double ra_deg);
int ring_of_degrees(double dec_deg);

// The doubles next to X downward and upward, -0 and +0 counting as two.
double double_below(double x);
double double_above(double x);

}  // namespace tiles

#endif
