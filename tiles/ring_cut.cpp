// Rings of files cut by the boundary of a shape.
#include "ring_cut.h"

#include <algorithm>
#include <cmath>

#include "bound_tables.h"
#include "region_walk.h"
#include "sphere.h"
#include "tiles/bounds.h"

namespace tiles {

namespace {

RowZone zone_of(int r) {
  const double lo = ring_start(r);
  const double hi = r + 1 >= RINGS ? 90.0 : ring_start(r + 1);
  // sin(d -+ s) = sin d -+ cos d s: the cosine of s is 1 in doubles.
  constexpr double s = BOUNDARY_SLACK * RADIANS_PER_DEGREE;
  const SinCos e_lo = ring_edge(r), e_hi = ring_edge(r + 1);
  RowZone z{};
  z.z_lo = r == 0 ? -1.0 : e_lo.s - e_lo.c * s;
  z.z_hi = r + 1 >= RINGS ? 1.0 : e_hi.s + e_hi.c * s;
  z.dec_mid = (lo + hi) / 2.0;
  z.mid = sin_cos_degrees(z.dec_mid);
  return z;
}

struct Zones {
  RowZone ring[RINGS];
};

Zones compute_zones() {
  Zones t{};
  for (int r = 0; r < RINGS; ++r) t.ring[r] = zone_of(r);
  return t;
}

}  // namespace

const RowZone& ring_zone(int r) {
  static const Zones t = compute_zones();
  return t.ring[r];
}

namespace {

// The cell of ra, clamped to the turn: ra_cell_of_degrees, found from the
// cell a quarter of a degree wide that ra would be in and moved by the
// bounds themselves to the right one.
int cell_of(const double* starts, double ra) {
  if (ra <= 0.0) return 0;
  if (!(ra < 360.0)) return RA_CELLS - 1;
  int k = std::min(static_cast<int>(ra * 4.0), RA_CELLS - 1);
  while (k > 0 && starts[k] > ra) --k;
  while (k < RA_CELLS - 1 && starts[k + 1] <= ra) ++k;
  return k;
}

}  // namespace

void add_span_cells(RaSpan s, std::vector<CellSpan>& cells) {
  const double* const starts = ra_cell_starts();
  double lo = s.lo - BOUNDARY_SLACK, hi = s.hi + BOUNDARY_SLACK;
  if (hi - lo >= 360.0) {
    cells.push_back({0, RA_CELLS - 1});
    return;
  }
  while (lo < 0.0) {
    lo += 360.0;
    hi += 360.0;
  }
  while (lo >= 360.0) {
    lo -= 360.0;
    hi -= 360.0;
  }
  if (hi < 360.0) {
    cells.push_back({cell_of(starts, lo), cell_of(starts, hi)});
  } else {
    cells.push_back({cell_of(starts, lo), RA_CELLS - 1});
    cells.push_back({0, cell_of(starts, hi - 360.0)});
  }
}

void add_cut_ring(int r, const std::vector<RaSpan>& spans, RunTest& test, bool coverage,
                  std::vector<TileRange>& out, std::vector<CellSpan>& cells) {
  cells.clear();
  if (ring_is_polar(r)) {
    if (!spans.empty()) cells.push_back({0, 0});
  } else {
    for (const RaSpan& s : spans) add_span_cells(s, cells);
  }
  add_cut_cells(r, cells, test, coverage, out);
}

void add_cut_cells(int r, std::vector<CellSpan>& cells, RunTest& test, bool coverage,
                   std::vector<TileRange>& out) {
  const std::int64_t base = ring_first_id(r);
  if (ring_is_polar(r)) {
    if (!cells.empty()) {
      add_range(out, base, base + 1, false);
    } else if (test.inside(RunMiddle{0.0, 1.0, 0.0})) {
      add_range(out, base, base + 1, coverage);
    }
    return;
  }
  const double* const starts = ra_cell_starts();
  const SinCos* const edges = ra_edges();
  std::sort(cells.begin(), cells.end(),
            [](const CellSpan& a, const CellSpan& b) { return a.first < b.first; });
  int next = 0;  // first cell not yet added
  const auto free_run = [&](int first, int end) {
    if (first >= end) return;
    RunMiddle m{(starts[first] + starts[end]) / 2.0, 0.0, 0.0};
    const int cells_in = end - first;
    if (std::abs(cells_in - RA_CELLS / 2) < 8) {
      const SinCos a = sin_cos_degrees(m.ra);
      m.x = a.c;
      m.y = a.s;
    } else {
      // Halfway between the run's bounds: the sum of their directions,
      // turned over for a run longer than half a turn.
      const SinCos lo = edges[first], hi = edges[end];
      const double sign = cells_in < RA_CELLS / 2 ? 1.0 : -1.0;
      m.x = sign * (lo.c + hi.c);
      m.y = sign * (lo.s + hi.s);
    }
    if (test.inside(m)) add_range(out, base + first, base + end, coverage);
  };
  for (std::size_t i = 0; i < cells.size();) {
    int first = cells[i].first, last = cells[i].last;
    for (++i; i < cells.size() && cells[i].first <= last + 1; ++i)
      last = std::max(last, cells[i].last);
    if (first < next) first = next;
    if (last < first) continue;
    free_run(next, first);
    add_range(out, base + first, base + last + 1, false);
    next = last + 1;
  }
  free_run(next, RA_CELLS);
}

void add_whole_rings(int first, int last, bool inside, bool coverage, std::vector<TileRange>& out) {
  if (!inside || first > last) return;
  add_range(out, ring_first_id(first), ring_first_id(last) + ring_size(last), coverage);
}

void rings_of_declinations(double dec_min, double dec_max, int& first, int& last) {
  const double lo = std::max(-90.0, dec_min - 2 * BOUNDARY_SLACK);
  const double hi = std::min(90.0, dec_max + 2 * BOUNDARY_SLACK);
  first = ring_of_degrees(lo);
  last = ring_of_degrees(hi);
}

}  // namespace tiles
