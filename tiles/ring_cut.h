// Rings of files cut by the boundary of a shape (polygon, ellipse): the
// right ascensions where the boundary passes through a ring, and the runs of
// cells between them, each wholly inside or wholly outside. Internal to the
// library; run inside its floating-point environment.
#ifndef TILES_RING_CUT_H
#define TILES_RING_CUT_H

#include <vector>

#include "sphere.h"
#include "tiles/regions.h"

namespace tiles {

// Widening of the rings' declinations and of the boundary's right
// ascensions, degrees: far above the rounding of the computations (about
// 1e-13 degrees), far below the 1e-9 degrees a file may lie from a region.
inline constexpr double BOUNDARY_SLACK = 1e-10;

// Right ascensions [lo, hi] (degrees, lo <= hi, within [-360, 720]: the
// part outside [0, 360) wraps round) where the boundary meets a ring.
struct RaSpan {
  double lo, hi;
};

// The declinations of a ring widened by BOUNDARY_SLACK, as sines, and its
// middle declination (degrees) with its sine and cosine. A table worked out
// on first use.
struct RowZone {
  double z_lo, z_hi;
  double dec_mid;
  SinCos mid;  // sin_cos_degrees(dec_mid)
};
const RowZone& ring_zone(int r);

// The middle of a run of cells: its right ascension (degrees) and the
// direction of that right ascension as (x, y), some positive multiple of
// its cosine and sine (within about 1e-15 radians: a run's middle lies far
// from the boundary).
struct RunMiddle {
  double ra;
  double x, y;
};

// Tells whether the positions at the ring's middle declination and the
// right ascension of m are inside: called once for each run of cells free
// of the boundary, in increasing right ascension.
struct RunTest {
  virtual bool inside(const RunMiddle& m) = 0;

 protected:
  ~RunTest() = default;
};

// Cells of a ring, first to last (first > last never).
struct CellSpan {
  int first, last;
};

// Appends the cells that the span s reaches, widened by BOUNDARY_SLACK,
// cut where the turn ends.
void add_span_cells(RaSpan s, std::vector<CellSpan>& cells);

// Adds the files of the ring r to out: the cells of CELLS (reordered here)
// are partial, the runs between them are added when test says inside
// (full with coverage). A polar ring is one file: partial when CELLS is not
// empty, else as test says at right ascension 0.
void add_cut_cells(int r, std::vector<CellSpan>& cells, RunTest& test, bool coverage,
                   std::vector<TileRange>& out);

// The same for the cells that SPANS reach; cells is scratch kept between
// rings.
void add_cut_ring(int r, const std::vector<RaSpan>& spans, RunTest& test, bool coverage,
                  std::vector<TileRange>& out, std::vector<CellSpan>& cells);

// Adds the rings first to last, free of the boundary, all inside or all
// outside as INSIDE says.
void add_whole_rings(int first, int last, bool inside, bool coverage, std::vector<TileRange>& out);

// First and last rings whose widened declinations meet [dec_min, dec_max]
// (degrees, clamped to [-90, 90]).
void rings_of_declinations(double dec_min, double dec_max, int& first, int& last);

}  // namespace tiles

#endif
