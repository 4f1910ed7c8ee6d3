// Cells of a ring reached by an arc, from the directions of its ends.
//
// Notes:
// 1) add_span_cells widens a span by BOUNDARY_SLACK at each end and finds
//    the cells of the ends among the cells' exact bounds. Here each end is
//    turned by the same slack and set between the sines and cosines of the
//    bounds (ring_edge's table of ra_edge): the sign of a cross product puts
//    it on one side of a bound. Both ways agree unless an end lies within
//    the rounding of either (about 1e-13 radians, whatever the declination
//    of an ordinary ring) of a bound; an end within CLEAR of one is left to
//    the right ascensions.
// 2) The shorter way round between the ends is the way of the sign of their
//    cross product, when clearly not near 0 or half a turn.
#include "arc_cells.h"

#include <algorithm>
#include <cmath>

#include "sphere.h"
#include "tiles/store.h"

namespace tiles {

namespace {

constexpr double PI = 3.141592653589793;

// Radians: ends nearer than this to a bound of their cell, in angle, are
// left to the right ascensions.
constexpr double CLEAR = 1e-11;

// BOUNDARY_SLACK in radians: so small that its cosine is 1.
constexpr double SLACK = BOUNDARY_SLACK * RADIANS_PER_DEGREE;

// The cell k with (x, y) between the bounds k and k + 1 (at least CLEAR
// from each), or -1; the search starts from the cell of GUESS (degrees).
int cell_of_direction(const SinCos* bounds, double x, double y, double guess) {
  const double r2 = x * x + y * y;
  if (!(r2 > 1e-12)) return -1;
  const double clear2 = CLEAR * CLEAR * r2;
  int k = std::min(static_cast<int>(guess * 4.0), RA_CELLS - 1);
  for (int step = 0; step < 8; ++step) {
    const SinCos lo = bounds[k], hi = bounds[k + 1];
    const double past_lo = lo.c * y - lo.s * x;  // r sin(angle - bound k)
    const double past_hi = hi.c * y - hi.s * x;  // r sin(angle - bound k + 1)
    if (past_lo < 0.0) {
      k = k == 0 ? RA_CELLS - 1 : k - 1;
    } else if (past_hi >= 0.0) {
      k = k + 1 == RA_CELLS ? 0 : k + 1;
    } else {
      return past_lo * past_lo >= clear2 && past_hi * past_hi >= clear2 ? k : -1;
    }
  }
  return -1;
}

}  // namespace

double rough_ra_degrees(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double big = std::max(ax, ay);
  if (!(big > 0.0)) return 0.0;
  // arctan on [0, 1] within about 1e-5 radians.
  const double t = std::min(ax, ay) / big, t2 = t * t;
  double a =
      t * (0.9998660 + t2 * (-0.3302995 + t2 * (0.1801410 + t2 * (-0.0851330 + t2 * 0.0208351))));
  if (ay > ax) a = PI / 2 - a;
  if (x < 0.0) a = PI - a;
  if (y < 0.0) a = -a;
  double deg = a * (180.0 / PI);
  if (deg < 0.0) deg += 360.0;
  return deg >= 360.0 ? 0.0 : deg;
}

bool add_arc_cells(double x0, double y0, double x1, double y1, std::vector<CellSpan>& cells) {
  const double turn = x0 * y1 - y0 * x1;  // |0| |1| sin(angle from 0 to 1)
  const double along = x0 * x1 + y0 * y1;
  const double size = std::sqrt((x0 * x0 + y0 * y0) * (x1 * x1 + y1 * y1));
  if (!(std::fabs(turn) >= CLEAR * size) || !(along > -0.5 * size)) return false;
  // West end turned west by the slack, east end turned east.
  const bool east = turn > 0.0;
  const double wx = east ? x0 : x1, wy = east ? y0 : y1;
  const double ex = east ? x1 : x0, ey = east ? y1 : y0;
  const SinCos* const bounds = ra_edges();
  const int first =
      cell_of_direction(bounds, wx + SLACK * wy, wy - SLACK * wx, rough_ra_degrees(wx, wy));
  const int last =
      cell_of_direction(bounds, ex - SLACK * ey, ey + SLACK * ex, rough_ra_degrees(ex, ey));
  if (first < 0 || last < 0) return false;
  if (first <= last) {
    cells.push_back({first, last});
  } else {
    cells.push_back({first, RA_CELLS - 1});
    cells.push_back({0, last});
  }
  return true;
}

}  // namespace tiles
