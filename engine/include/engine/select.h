// Reading a store back: the rows of a region, and the check of a whole
// store.
#ifndef ENGINE_SELECT_H
#define ENGINE_SELECT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tiles/regions.h"

namespace engine {

// A region of the sky for select.
//   ranges        the files it touches, in store order, full set for a file
//                 wholly inside (tiles/regions.h, with coverage)
//   contains      true when a position (degrees, as read from a row) is in
//                 the region; sets DISTANCE (degrees) when the region has
//                 one. Must leave the floating-point state as found.
//   has_distance  contains gives a distance (a cone: from its centre)
// Any region kind plugs in: its files with their full flags, and its test.
struct SelectRegion {
  std::vector<tiles::TileRange> ranges;
  std::function<bool(double ra, double dec, double& distance)> contains;
  bool has_distance = false;
};

// A cone: the positions within RADIUS degrees (great circle) of (RA, DEC),
// the same arguments as tiles::cone_tiles. The distance is worked out with
// atan2 of the cross and dot products (good to about 1e-15 radians).
// Throws a usage Error for arguments cone_tiles refuses.
SelectRegion cone_region(double ra, double dec, double radius);

// A box: RA_MIN..RA_MAX (crossing 0 when RA_MIN > RA_MAX; RA_MIN 360 is 0)
// and DEC_MIN..DEC_MAX, bounds included, as tiles::box_tiles.
SelectRegion box_region(double ra_min, double ra_max, double dec_min, double dec_max);

// Any region of tiles/regions.h (a polygon, an ellipse, a DS9 region file's
// shapes, made by tiles::make_region): its files with coverage
// (tiles::region_tiles) and, for a row, tiles::contains, the region's own
// inside test, which agrees with those files: a position inside is in one
// of them, and every position of a full one is inside. No distance.
SelectRegion shape_region(const tiles::Region& region);

// Where select writes: bytes in order.
using ByteSink = std::function<void(const char* data, std::size_t size)>;

struct SelectOptions {
  bool count = false;     // write nothing; only count
  bool distance = false;  // a last column distance_deg (a region with a distance)
};

// The rows of STORE inside REGION.
//
// Given:
//   store    the store's directory (a finished one: its manifest)
//   region   the region
//   options  count, distance
// Returned:
//   out               unless count: the header line (with ",distance_deg"
//                     when asked), then each row inside, files in store
//                     order and rows in file order, bytes as stored, each
//                     ending in LF (with "," and the distance before it)
//   (function value)  rows inside
//
// Notes:
// 1) Only the files of region.ranges are opened; a file with full set is
//    copied without reading its rows (unless a distance is asked for).
// 2) A row is inside when its RA and Dec fields, read as the console reads
//    numbers, give a position that region.contains takes.
// 3) Throws a store Error for a missing store or manifest, an io Error for
//    a file that cannot be read.
std::uint64_t select_rows(const std::string& store, const SelectRegion& region,
                          const SelectOptions& options, const ByteSink& out);

// Checks a store against its manifest: every file's header line is the
// manifest's, every row is well formed and belongs to the file it is in
// (outside.csv: rows not in the store), the rows of each file are the
// index's and the totals the manifest's, and no tile file is missing from
// the index. Returns the faults, each naming its file (and line); empty for
// a sound store. Throws a store Error when there is no manifest.
std::vector<std::string> verify_store(const std::string& store);

}  // namespace engine

#endif
