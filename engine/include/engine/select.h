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
//   region        the shapes (tiles::make_region): its inside test,
//                 tiles::contains, is the one of every reader
//   ranges        the files it touches, in store order, full set for a file
//                 wholly inside (tiles::region_tiles, with coverage)
//   has_distance  a cone: a row's distance from its centre can be written
//   centre_ra, centre_dec  the cone's centre, degrees
struct SelectRegion {
  tiles::Region region;
  std::vector<tiles::TileRange> ranges;
  bool has_distance = false;
  double centre_ra = 0.0, centre_dec = 0.0;
};

// A cone: the positions within RADIUS degrees of (RA, DEC), the same
// arguments as tiles::cone_tiles; the distance is tiles::separation_degrees
// from the centre, the one a row is inside by. Throws a usage Error for
// arguments cone_tiles refuses.
SelectRegion cone_region(double ra, double dec, double radius);

// A box: RA_MIN..RA_MAX (crossing 0 when RA_MIN > RA_MAX; RA_MIN 360 is 0)
// and DEC_MIN..DEC_MAX, bounds included, as tiles::box_tiles.
SelectRegion box_region(double ra_min, double ra_max, double dec_min, double dec_max);

// Any region of tiles/regions.h (a polygon, an ellipse, a DS9 region file's
// shapes, made by tiles::make_region). No distance.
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
//    numbers, give a position that tiles::contains takes.
// 3) Throws a store Error for a missing store or manifest, an io Error for
//    a file that cannot be read.
std::uint64_t select_rows(const std::string& store, const SelectRegion& region,
                          const SelectOptions& options, const ByteSink& out);

// The positions of the rows of STORE inside REGION (every row of its tile
// files when REGION is null), files in store order and rows in file order:
// each row's tile id, right ascension and declination (degrees, as the
// console reads the row's text). From the position index, no row's text
// read, checked as select checks it; a store of version 1 is read through
// its text. The rows are select_rows's, by the same inside test.
struct RowPositions {
  std::vector<std::int64_t> tile_id;
  std::vector<double> ra, dec;
};
RowPositions select_positions(const std::string& store, const SelectRegion* region);

// Checks a store against its manifest: every file's header line is the
// manifest's, every row is well formed and belongs to the file it is in
// (outside.csv: rows not in the store), the rows of each file are the
// index's and the totals the manifest's, and no tile file is missing from
// the index. Returns the faults, each naming its file (and line); empty for
// a sound store. Throws a store Error when there is no manifest.
std::vector<std::string> verify_store(const std::string& store);

}  // namespace engine

#endif
