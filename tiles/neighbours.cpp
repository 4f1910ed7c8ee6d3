// Files that share an edge or a corner with a file: neighbour_tiles. Its
// arguments, results and notes are in regions.h.
//
// How: the rings follow each other in declination (S0.00 and N0.00 are rings
// next to each other; so are S87.75 and the polar file S88.00, N87.75 and
// N88.00) and all ordinary rings have the same right-ascension cells, so the
// neighbours are found by counting: the cells k - 1 and k + 1 of the same
// ring, the cells k - 1 to k + 1 of the rings just south and north, round the
// turn at 0.
#include <vector>

#include "region_walk.h"
#include "tiles/regions.h"

namespace tiles {

RegionError neighbour_tiles(const TileFile& f, std::vector<TileRange>& out) {
  out.clear();
  if (!is_store_file(f)) return RegionError::not_a_file;
  const int r = ring_of_band(f.south, f.band);
  const auto whole_ring = [&](int ring) {
    add_range(out, ring_first_id(ring), ring_first_id(ring) + ring_size(ring), false);
  };
  const auto ring_next_to = [&](int ring) {
    if (ring < 0 || ring >= RINGS) return;
    if (ring_is_polar(ring) || ring_is_polar(r)) {
      whole_ring(ring);
      return;
    }
    const CellRun run{f.ra_cell - 1, 3, false};
    add_ring_runs(out, ring, {&run, 1});
  };
  ring_next_to(r - 1);
  if (!ring_is_polar(r)) {
    const CellRun runs[2] = {{f.ra_cell - 1, 1, false}, {f.ra_cell + 1, 1, false}};
    add_ring_runs(out, r, runs);
  }
  ring_next_to(r + 1);
  return RegionError::none;
}

}  // namespace tiles
