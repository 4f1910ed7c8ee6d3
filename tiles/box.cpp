// Files of a box of right ascension and declination: box_tiles. Its
// arguments, results and notes are in regions.h.
//
// How: the box's declinations give a run of rings and its right ascensions
// one or two runs of cells, both read from the exact bounds (bounds.h);
// full files are those whose bounds lie inside the box.
#include <vector>

#include "region_checks.h"
#include "region_walk.h"
#include "tiles/bounds.h"
#include "tiles/fp_scope.h"
#include "tiles/regions.h"

namespace tiles {

namespace {

// Greatest double of the cell k.
double cell_end(int k) { return double_below(ra_cell_start(k + 1)); }

// Runs of cells of the doubles lo to hi (hi below 360), full for the cells
// whose doubles all lie in it. Returns the number of runs written (<= 3).
int runs_of(double lo, double hi, CellRun* runs) {
  const int k0 = ra_cell_of_degrees(lo), k1 = ra_cell_of_degrees(hi);
  const bool first_full = lo <= ra_cell_start(k0);
  const bool last_full = hi >= cell_end(k1);
  if (k0 == k1) {
    runs[0] = CellRun{k0, 1, first_full && last_full};
    return 1;
  }
  runs[0] = CellRun{k0, 1, first_full};
  runs[1] = CellRun{k0 + 1, k1 - k0 - 1, true};
  runs[2] = CellRun{k1, 1, last_full};
  return 3;
}

[[gnu::noinline]] RegionError box(double ra_min, double ra_max, double dec_min, double dec_max,
                                  std::vector<TileRange>& out, bool coverage) {
  if (!is_number(ra_min) || !is_number(ra_max) || !is_number(dec_min) || !is_number(dec_max))
    return RegionError::not_a_number;
  if (!ra_in_range(ra_min) || !ra_in_range(ra_max)) return RegionError::ra_outside;
  if (!dec_in_range(dec_min) || !dec_in_range(dec_max)) return RegionError::dec_outside;
  if (dec_min > dec_max) return RegionError::dec_min_above_max;

  // The right ascensions as runs of cells (box_tiles, note 1 in regions.h).
  const double last = double_below(360.0);
  const double lo = ra_of_turn(ra_min);
  const double hi = ra_max == 360.0 ? last : (ra_max == 0.0 ? 0.0 : ra_max);  // -0 is 0
  CellRun runs[6];
  int n = 0;
  bool whole = false;
  if (lo <= hi) {
    whole = lo == 0.0 && hi == last;
    n = runs_of(lo, hi, runs);
  } else if (lo <= double_above(hi)) {
    whole = true;
    n = runs_of(0.0, last, runs);
  } else {
    n = runs_of(0.0, hi, runs);
    const int m = runs_of(lo, last, runs + n);
    // A cell holding both ends is in the first part already, not full.
    if (runs[n].first == runs[n - 1].first) runs[n].count = 0;
    n += m;
  }

  const int r0 = ring_of_degrees(dec_min), r1 = ring_of_degrees(dec_max);
  for (int r = r0; r <= r1; ++r) {
    const bool dec_full =
        coverage && dec_min <= ring_start(r) && dec_max >= double_below(ring_start(r + 1));
    if (ring_is_polar(r)) {
      add_range(out, ring_first_id(r), ring_first_id(r) + 1, dec_full && whole);
      continue;
    }
    CellRun ring_runs[6];
    for (int i = 0; i < n; ++i) {
      ring_runs[i] = runs[i];
      ring_runs[i].full = dec_full && runs[i].full;
    }
    add_ring_runs(out, r, std::span(ring_runs, static_cast<std::size_t>(n)));
  }
  return RegionError::none;
}

}  // namespace

RegionError box_tiles(double ra_min, double ra_max, double dec_min, double dec_max,
                      std::vector<TileRange>& out, bool coverage) {
  out.clear();
  FpScope scope;
  const RegionError e = box(pin(ra_min), pin(ra_max), pin(dec_min), pin(dec_max), out, coverage);
  if (e != RegionError::none) out.clear();
  return e;
}

}  // namespace tiles
