// The cells of a position, as Quembrant works them out, and the file of the
// store that holds it.
#ifndef TILES_CELLS_H
#define TILES_CELLS_H

#include <cstdint>

#include "tiles/store.h"

namespace tiles {

// What Quembrant works out for a position before it writes the path.
//   ra_quarters   the right ascension's quarter count (truncated toward
//                 zero); the cell value is float(ra_quarters) * 0.25f
//   dec_quarters  the same for the declination's magnitude (never negative)
//   south         the hemisphere: true for a declination strictly below zero
//   cap, top      magnitude of the declination at or above the 88- and
//                 89-degree thresholds (the polar files, the file 89)
//   valid         false where Quembrant would trap (NaN, infinite, beyond
//                 the cell arithmetic): the other members are then 0/false
struct PositionCells {
  std::int64_t ra_quarters;
  std::int64_t dec_quarters;
  bool south;
  bool cap;
  bool top;
  bool valid;
};

// Cells of a position given in radians.
//
// Given:
//   ALPHA_C  double  right ascension, radians (not reduced to one turn)
//   DELTA_C  double  declination, radians
// Returned (function value):
//            PositionCells  the cells, bit for bit those of Quembrant
//
// Notes:
// 1) valid is false exactly where Quembrant, with the console's traps, would
//    trap: a NaN declination, a NaN or infinite angle, degrees that overflow
//    (about 4.49e307) or a quarter count beyond the int64 range (about
//    2.3e18 degrees).
// 2) No trap escapes, whatever the caller's floating-point environment, and
//    the caller's control and flags are left as they were.
PositionCells cells_of_radians(double ALPHA_C, double DELTA_C);

// Degrees to radians as the console converts a typed value: divided by 180
// first, then times pi (the double nearest it), two roundings in that order.
// The one copy of that step, for the console, molvard and the library.
inline double console_radians(double degrees) { return degrees / 180.0 * 3.141592653589793; }

// Cells of a position given in degrees, converted by console_radians. Same
// notes.
PositionCells cells_of_degrees(double ra_deg, double dec_deg);

// The file that Quembrant's path names for these cells, or, for cells of no
// file of the store (a right ascension cell outside 0.00 to 359.75, say),
// a TileFile for which is_store_file is false. Needs valid cells.
TileFile tile_of_cells(const PositionCells& c);

// Tile id of a position in degrees.
//
// Given:
//   ra_deg   double  right ascension, degrees
//   dec_deg  double  declination, degrees
// Returned (function value):
//            int64   the tile id of the file Quembrant names for it;
//                    INVALID_POSITION where Quembrant would trap;
//                    NOT_IN_STORE for a right ascension outside [0, 360) or
//                    a declination outside [-90, 90]
//
// Notes:
// 1) A negative right ascension just below zero gives the cell 0.00 in
//    Quembrant's path, but it is outside the store: NOT_IN_STORE.
// 2) Same floating-point behaviour as cells_of_radians.
std::int64_t tile_id_of_degrees(double ra_deg, double dec_deg);

}  // namespace tiles

#endif
