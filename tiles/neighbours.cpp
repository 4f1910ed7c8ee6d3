// Files that share an edge or a corner with a file: neighbour_tiles. Its
// arguments, results and notes are in regions.h.
//
// How: the rows follow each other in declination (S0.00 and N0.00 are rows
// next to each other; so are S87.75 and the polar file S88.00, N87.75 and
// N88.00) and all ordinary rows have the same right-ascension cells, so the
// neighbours are found by counting: the cells k - 1 and k + 1 of the same
// row, the cells k - 1 to k + 1 of the rows just south and north, round the
// turn at 0.
#include <vector>

#include "region_walk.h"
#include "tiles/regions.h"

namespace tiles {

RegionError neighbour_tiles(const TileFile& f, std::vector<TileRange>& out) {
  out.clear();
  if (!is_store_file(f)) return RegionError::not_a_file;
  const int r = row_of_band(f.south, f.band);
  const auto whole_row = [&](int row) {
    add_range(out, row_first_id(row), row_first_id(row) + row_size(row), false);
  };
  const auto row_next_to = [&](int row) {
    if (row < 0 || row >= ROWS) return;
    if (row_is_polar(row) || row_is_polar(r)) {
      whole_row(row);
      return;
    }
    const CellRun run{f.ra_cell - 1, 3, false};
    add_row_runs(out, row, {&run, 1});
  };
  row_next_to(r - 1);
  if (!row_is_polar(r)) {
    const CellRun runs[2] = {{f.ra_cell - 1, 1, false}, {f.ra_cell + 1, 1, false}};
    add_row_runs(out, r, runs);
  }
  row_next_to(r + 1);
  return RegionError::none;
}

}  // namespace tiles
