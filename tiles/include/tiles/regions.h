// Files of the store that a region of the sky touches: a box of right
// ascension and declination, a cone, the neighbours of a file and the files
// within a margin of it.
#ifndef TILES_REGIONS_H
#define TILES_REGIONS_H

#include <cstdint>
#include <vector>

#include "tiles/store.h"

namespace tiles {

// Files with ids first to end - 1, in store order. full: every position of
// each of these files is in the region (only when coverage was asked for;
// otherwise false).
struct TileRange {
  std::int64_t first;
  std::int64_t end;
  bool full;
  friend constexpr bool operator==(const TileRange&, const TileRange&) = default;
};

// Why a region was refused.
enum class RegionError {
  none,
  not_a_number,       // a NaN or infinite value
  ra_outside,         // a right ascension outside [0, 360]
  dec_outside,        // a declination outside [-90, 90]
  dec_min_above_max,  // a box whose DEC_MIN is above its DEC_MAX
  radius_outside,     // a radius or margin outside [0, 180]
};

// Short English text of an error, for a message ("radius outside [0, 180]").
const char* region_error_text(RegionError e);

// Files that hold at least one position of a box, and no other.
//
// Given:
//   ra_min, ra_max    double  right ascension, degrees, each in [0, 360];
//                             360 and 0 are the same right ascension, except
//                             that ra_max 360 means to the end of the turn.
//                             ra_min > ra_max: the box crosses 0.
//   dec_min, dec_max  double  declination, degrees, in [-90, 90], min <= max
//   coverage          bool    also tell the files wholly inside the box
// Returned:
//   out               the files as ranges in store order, adjacent ranges of
//                     the same coverage merged (out is cleared first)
//   (function value)  RegionError::none, or why the box is refused (out is
//                     then empty)
//
// Notes:
// 1) Exact: decided on the files' exact bounds (bounds.h).
// 2) No trap escapes; the caller's floating-point state is left as found.
RegionError box_tiles(double ra_min, double ra_max, double dec_min, double dec_max,
                      std::vector<TileRange>& out, bool coverage = false);

// Files that hold a position within a great-circle distance of a centre.
//
// Given:
//   ra, dec   double  centre, degrees: ra in [0, 360], dec in [-90, 90]
//   radius    double  degrees, in [0, 180]
//   coverage  bool    also tell the files wholly inside the cone
// Returned:
//   out               as for box_tiles
//   (function value)  as for box_tiles
//
// Notes:
// 1) Never a file missing: every file with a position within radius is in
//    out. Each file in out has a position within radius + 1e-9 degrees.
// 2) full: every position of the file within radius - 1e-9 degrees at
//    least; a file with a position beyond radius + 1e-9 is never full.
// 3) Works across right ascension 0, over a pole, for a radius of 0 and up
//    to 180 (the whole store).
RegionError cone_tiles(double ra, double dec, double radius, std::vector<TileRange>& out,
                       bool coverage = false);

// Files that share an edge or a corner with a file: across right ascension
// 0, across the equator (N0.00 and S0.00), into the polar cap (each file of
// the band 87.75 borders poles\N88.00, whose neighbours are all the files of
// that band and N88.25).
//
// Given:
//   f        TileFile  a file of the store
// Returned:
//   out      the neighbours as ranges in store order, f not among them
void neighbour_tiles(const TileFile& f, std::vector<TileRange>& out);

// The other files that hold a position within MARGIN degrees of some
// position of a file (a cross-match radius around a tile).
//
// Given:
//   f        TileFile  a file of the store
//   margin   double    degrees, in [0, 180]; 0 gives neighbour_tiles
// Returned:
//   out               as for neighbour_tiles
//   (function value)  RegionError::none, or radius_outside / not_a_number
//
// Notes:
// 1) Never a file missing; each file in out within margin + 1e-9 degrees
//    of the file.
RegionError margin_tiles(const TileFile& f, double margin, std::vector<TileRange>& out);

}  // namespace tiles

#endif
