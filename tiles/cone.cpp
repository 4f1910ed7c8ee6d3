// Files that hold a position within a great-circle distance of a centre:
// cone_tiles. Its arguments, results and notes are in regions.h.
//
// How:
// 1) A file is taken as the closed rectangle of its edges (sphere.h). Its
//    nearest point to the centre is at the smallest right-ascension gap
//    between the centre and the file, on the meridian of that gap; the
//    distance grows with the gap. So the rings in the cone are a run of
//    rings round the centre's (their distance is the gap in declination),
//    and in each ordinary ring the files in the cone are a run of cells
//    round the centre's cell, on each side up to the last one whose near
//    edge is within the radius.
// 2) How far each run goes is searched with an accurate test of the
//    distance (sphere.h, about 1e-15 radians), starting from the cone's
//    half-width over the ring, so that a ring costs about four tests. A file
//    is in the answer when its nearest point is within radius + 1e-10
//    degrees (the guarantees of regions.h).
// 3) full: every point of the file's rectangle within the radius, tested
//    at the largest gap (180 degrees when the file holds the right
//    ascension opposite the centre's) over the file's declinations; the
//    farthest point of a meridian arc is an end or the point opposite the
//    foot of the perpendicular from the centre.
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

// Slack of the test of a file's nearest point, degrees.
constexpr double SLACK = 1e-10;

constexpr SinCos NO_GAP{0.0, 1.0};
constexpr SinCos HALF_TURN{0.0, -1.0};

struct Cone {
  double ra;     // in [0, 360)
  SinCos a;      // of ra
  SinCos p;      // of the declination
  Limit in;      // radius + SLACK: the file is in the answer
  Limit full;    // radius: the file is wholly inside
  double hav_r;  // haversine and cosine of the radius, for the guesses
  double cos_r;
  int cell;  // the centre's cell
  Side east, west;
  int east_reach, west_reach;
};

bool ring_touched(const Cone& c, int r) {
  return arc_touches(c.p, NO_GAP, ring_edge(r), ring_edge(r + 1), c.in);
}

void add_ring(const Cone& c, int r, bool coverage, std::vector<TileRange>& out) {
  const SinCos lo = ring_edge(r), hi = ring_edge(r + 1);
  if (ring_is_polar(r)) {
    const bool full = coverage && arc_inside(c.p, HALF_TURN, lo, hi, c.full);
    add_range(out, ring_first_id(r), ring_first_id(r) + 1, full);
    return;
  }
  const Side &east = c.east, &west = c.west;
  const double h = half_width_guess(c.p, c.hav_r, c.cos_r, lo, hi);
  const auto touched = [&](const Side& s) {
    return [&](int j) { return arc_touches(c.p, s.angle(s.near_edge(j)), lo, hi, c.in); };
  };
  const int ne = last_passing(cells_guess(east, h), c.east_reach, touched(east));
  const int nw = last_passing(cells_guess(west, h), c.west_reach, touched(west));
  const bool whole = ne + nw + 1 >= RA_CELLS;
  if (!coverage) {
    const CellRun run =
        whole ? CellRun{0, RA_CELLS, false} : CellRun{c.cell - nw, ne + nw + 1, false};
    add_ring_runs(out, r, {&run, 1});
    return;
  }
  // Wholly inside: up to the far edge, or to the half turn for the cell
  // that holds it.
  const auto inside = [&](const Side& s) {
    return [&](int j) {
      const int far = s.far_edge(j);
      const SinCos g = s.offset(far) > 180.0 ? HALF_TURN : s.angle(far);
      return arc_inside(c.p, g, lo, hi, c.full);
    };
  };
  const int me = last_passing(ne - 1, ne, inside(east));
  const int mw = last_passing(nw - 1, nw, inside(west));
  const bool centre_full = arc_inside(c.p, east.angle(east.near_edge(1)), lo, hi, c.full) &&
                           arc_inside(c.p, west.angle(west.near_edge(1)), lo, hi, c.full);
  if (whole && me + mw + 1 >= RA_CELLS - 1) {
    const CellRun runs[2] = {{c.cell, 1, centre_full}, {c.cell + 1, RA_CELLS - 1, true}};
    add_ring_runs(out, r, runs);
    return;
  }
  // West partial, west full, the centre, east full, east partial; a whole
  // ring ends its east part where the west part begins.
  const int east_partial = whole ? RA_CELLS - (me + mw + 1) : ne - me;
  const CellRun runs[5] = {
      {c.cell - nw, whole ? 0 : nw - mw, false},
      {c.cell - mw, mw, true},
      {c.cell, 1, centre_full},
      {c.cell + 1, me, true},
      {c.cell + me + 1, east_partial, false},
  };
  add_ring_runs(out, r, runs);
}

[[gnu::noinline]] RegionError cone(double ra, double dec, double radius,
                                   std::vector<TileRange>& out, bool coverage) {
  if (!is_number(ra) || !is_number(dec) || !is_number(radius)) return RegionError::not_a_number;
  if (!ra_in_range(ra)) return RegionError::ra_outside;
  if (!dec_in_range(dec)) return RegionError::dec_outside;
  if (!radius_in_range(radius)) return RegionError::radius_outside;
  if (radius >= 180.0) {
    add_range(out, 0, STORE_SIZE, coverage);
    return RegionError::none;
  }
  Cone c{};
  c.ra = ra_of_turn(ra);
  c.a = sin_cos_degrees(c.ra);
  c.p = sin_cos_degrees(dec);
  c.in = limit_of_degrees(radius + SLACK);
  c.full = limit_of_degrees(radius);
  const SinCos half = sin_cos_degrees(radius / 2.0);
  c.hav_r = half.s * half.s;
  c.cos_r = std::cos(radius * RADIANS_PER_DEGREE);
  c.cell = ra_cell_of_degrees(c.ra);
  c.east = Side{c.cell, true, c.ra, c.a};
  c.west = Side{c.cell, false, c.ra, c.a};
  c.east_reach = c.east.reach();
  c.west_reach = c.west.reach();

  // The rings round the centre's, from a first guess by declination alone.
  const int centre = ring_of_degrees(dec);
  int first = std::min(centre, ring_of_degrees(std::max(-90.0, dec - radius)));
  while (first > 0 && ring_touched(c, first - 1)) --first;
  while (first < centre && !ring_touched(c, first)) ++first;
  int last = std::max(centre, ring_of_degrees(std::min(90.0, dec + radius)));
  while (last < RINGS - 1 && ring_touched(c, last + 1)) ++last;
  while (last > centre && !ring_touched(c, last)) --last;
  for (int r = first; r <= last; ++r) add_ring(c, r, coverage, out);
  return RegionError::none;
}

}  // namespace

RegionError cone_tiles(double ra, double dec, double radius, std::vector<TileRange>& out,
                       bool coverage) {
  out.clear();
  FpScope scope;
  const RegionError e = cone(pin(ra), pin(dec), pin(radius), out, coverage);
  if (e != RegionError::none) out.clear();
  return e;
}

}  // namespace tiles
