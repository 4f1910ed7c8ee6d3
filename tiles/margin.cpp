// The other files within a margin of a file: margin_tiles. Its arguments,
// results and notes are in regions.h.
//
// How: files are closed rectangles (sphere.h). Two rectangles that share a
// right ascension are as far apart as their declinations; otherwise their
// nearest points lie on the two facing meridian edges, at an end of one of
// them (two meridian arcs that do not cross are nearest at an end of one),
// and the distance grows with the gap in right ascension. So the files
// within the margin are a run of rings round f's and, in each ordinary ring,
// a run of cells round f's cell, searched as in cone_tiles with an accurate
// test.
#include <algorithm>
#include <cmath>
#include <vector>

#include "region_checks.h"
#include "region_walk.h"
#include "sphere.h"
#include "tiles/bounds.h"
#include "tiles/fp_scope.h"
#include "tiles/regions.h"

namespace tiles {

namespace {

constexpr double SLACK = 1e-10;
constexpr SinCos NO_GAP{0.0, 1.0};

// The file and the ring of the other file, both by their declination edges.
struct Pair {
  SinCos p0, p1;  // f
  SinCos q0, q1;  // the other ring
  Limit in;
};

// Some point of the two meridian arcs at gap g within the limit.
bool arcs_touch(const Pair& a, SinCos g) {
  return arc_touches(a.p0, g, a.q0, a.q1, a.in) || arc_touches(a.p1, g, a.q0, a.q1, a.in) ||
         arc_touches(a.q0, g, a.p0, a.p1, a.in) || arc_touches(a.q1, g, a.p0, a.p1, a.in);
}

[[gnu::noinline]] RegionError margin(const TileFile& f, double deg, std::vector<TileRange>& out) {
  if (!is_number(deg)) return RegionError::not_a_number;
  if (!radius_in_range(deg)) return RegionError::radius_outside;
  if (!is_store_file(f)) return RegionError::not_a_file;
  if (deg == 0.0) return neighbour_tiles(f, out);
  const int rf = ring_of_band(f.south, f.band);
  const std::int64_t own = tile_id(f);
  if (deg >= 180.0) {
    add_range(out, 0, own, false);
    add_range(out, own + 1, STORE_SIZE, false);
    return RegionError::none;
  }
  const Limit in = limit_of_degrees(deg + SLACK);
  const auto pair = [&](int r) {
    return Pair{ring_edge(rf), ring_edge(rf + 1), ring_edge(r), ring_edge(r + 1), in};
  };
  int first = rf, last = rf;
  while (first > 0 && arcs_touch(pair(first - 1), NO_GAP)) --first;
  while (last < RINGS - 1 && arcs_touch(pair(last + 1), NO_GAP)) ++last;

  const SinCos half = sin_cos_degrees(deg / 2.0);
  const double hav_m = half.s * half.s, cos_m = std::cos(deg * RADIANS_PER_DEGREE);
  const int k = ring_is_polar(rf) ? 0 : f.ra_cell;  // no cell for a polar file
  const Side east{k, true, ra_cell_start(k + 1), ra_edge(k + 1)};
  const Side west{k, false, ra_cell_start(k), ra_edge(k)};
  const int east_reach = ring_is_polar(rf) ? 0 : east.reach();
  const int west_reach = ring_is_polar(rf) ? 0 : west.reach();
  for (int r = first; r <= last; ++r) {
    if (ring_is_polar(r) || ring_is_polar(rf)) {
      if (r != rf) add_range(out, ring_first_id(r), ring_first_id(r) + ring_size(r), false);
      continue;
    }
    const Pair a = pair(r);
    // A guess from the cone of the margin round f's edges.
    const double h = std::max(half_width_guess(a.p0, hav_m, cos_m, a.q0, a.q1),
                              half_width_guess(a.p1, hav_m, cos_m, a.q0, a.q1));
    const auto touched = [&](const Side& s) {
      return [&](int j) { return arcs_touch(a, s.angle(s.near_edge(j))); };
    };
    const int ne = last_passing(cells_guess(east, h), east_reach, touched(east));
    const int nw = last_passing(cells_guess(west, h), west_reach, touched(west));
    const bool whole = ne + nw + 1 >= RA_CELLS;
    if (r == rf) {
      const CellRun runs[2] = {
          {k - (whole ? RA_CELLS - 1 - ne : nw), whole ? RA_CELLS - 1 - ne : nw, false},
          {k + 1, ne, false}};
      add_ring_runs(out, r, runs);
    } else {
      const CellRun run = whole ? CellRun{0, RA_CELLS, false} : CellRun{k - nw, ne + nw + 1, false};
      add_ring_runs(out, r, {&run, 1});
    }
  }
  return RegionError::none;
}

}  // namespace

RegionError margin_tiles(const TileFile& f, double margin_deg, std::vector<TileRange>& out) {
  out.clear();
  FpScope scope;
  const RegionError e = margin(f, pin(margin_deg), out);
  if (e != RegionError::none) out.clear();
  return e;
}

}  // namespace tiles
