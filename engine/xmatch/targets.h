// The store files a left position is to be matched against. Internal to
// the cross-match.
#ifndef ENGINE_XMATCH_TARGETS_H
#define ENGINE_XMATCH_TARGETS_H

#include <cstdint>
#include <vector>

namespace engine::xmatch {

// The files that hold a position within a radius of a left position: its
// own file and any other the radius reaches.
//
// Given:
//   own         int64   tile id of the left position's file (>= 0)
//   ra, dec     double  the left position, degrees, in the store
//   radius_deg  double  degrees, in [0, 1]
// Returned:
//   ids         the tile ids, ascending (cleared first)
//
// Notes:
// 1) Never a file missing (the files within the radius plus 1e-9 degrees
//    of the position, and perhaps a few more).
// 2) Most positions lie farther than the radius from every edge of their
//    file: that is told from the file's bounds with a conservative test
//    (the distance to a parallel is at least the declination difference;
//    to a meridian arc, at least the distance to its great circle), and
//    the answer is the own file alone. The others ask tiles::cone_tiles.
// 3) No trap escapes; the caller's floating-point state is left as found.
void target_files(std::int64_t own, double ra, double dec, double radius_deg,
                  std::vector<std::int64_t>& ids);

}  // namespace engine::xmatch

#endif
