// Ranges of tile ids in store order and runs of cells round a ring.
#include "region_walk.h"

#include <algorithm>
#include <cmath>

#include "tiles/bounds.h"

namespace tiles {

void add_ring_runs(std::vector<TileRange>& out, int r, std::span<const CellRun> runs) {
  // Each run cut where the turn ends, then all pieces in order of cell.
  struct Piece {
    int first, end;
    bool full;
  };
  Piece few[16];
  std::vector<Piece> many;  // for more than 8 runs
  if (runs.size() > 8) many.resize(2 * runs.size());
  Piece* const pieces = runs.size() > 8 ? many.data() : few;
  int count = 0;
  for (const CellRun& run : runs) {
    if (run.count <= 0) continue;
    const int first = Side::wrap(run.first);
    const int end = first + run.count;
    if (end <= RA_CELLS) {
      pieces[count++] = Piece{first, end, run.full};
    } else {
      pieces[count++] = Piece{first, RA_CELLS, run.full};
      pieces[count++] = Piece{0, end - RA_CELLS, run.full};
    }
  }
  std::sort(pieces, pieces + count,
            [](const Piece& a, const Piece& b) { return a.first < b.first; });
  const std::int64_t base = ring_first_id(r);
  for (int i = 0; i < count; ++i)
    add_range(out, base + pieces[i].first, base + pieces[i].end, pieces[i].full);
}

double Side::offset(int edge) const {
  const double s = ra_cell_start(edge);
  double o = east ? s - ref_deg : ref_deg - s;
  if (o < 0.0) o += 360.0;
  return o;
}

int Side::reach() const {
  // Offsets of the near edges grow with j: the last one at most 180,
  // guessed from the cell of the half turn, then set right by the offsets
  // themselves.
  double half = east ? ref_deg + 180.0 : ref_deg - 180.0;
  if (half >= 360.0) half -= 360.0;
  if (half < 0.0) half += 360.0;
  const int m = ra_cell_of_degrees(half);
  int j = wrap(east ? m - middle : middle - m);
  while (j < RA_CELLS - 1 && offset(near_edge(j + 1)) <= 180.0) ++j;
  while (j > 0 && offset(near_edge(j)) > 180.0) --j;
  return j;
}

int cells_guess(const Side& side, double half_width) {
  if (!(half_width >= 0.0)) return 0;
  if (half_width >= 180.0) return RA_CELLS;
  const double cells = (half_width - side.offset(side.near_edge(1))) * 4.0;
  return cells < 0.0 ? 0 : static_cast<int>(cells) + 1;
}

}  // namespace tiles
