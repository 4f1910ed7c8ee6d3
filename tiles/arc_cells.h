// Cells of an ordinary ring reached by an arc of right ascension, read from
// the directions of the arc's ends rather than from their right ascensions.
// Internal to the library; run inside its floating-point environment.
#ifndef TILES_ARC_CELLS_H
#define TILES_ARC_CELLS_H

#include <vector>

#include "ring_cut.h"

namespace tiles {

// Appends the cells that add_span_cells gives for the span from the right
// ascension of (x0, y0) to that of (x1, y1), the shorter way round
// (x and y: the first two components of a position, of any length not far
// below that of an ordinary ring's positions), and returns true; or appends
// nothing and returns false when an end lies within about 1e-11 radians of
// where its cell would change, or the arc is not clearly shorter than half a
// turn or clearly longer than nothing: the right ascensions alone can tell
// then.
bool add_arc_cells(double x0, double y0, double x1, double y1, std::vector<CellSpan>& cells);

// Right ascension of (x, y), degrees in [0, 360), within about 1e-3
// degrees: a starting point, for no answer of its own.
double rough_ra_degrees(double x, double y);

}  // namespace tiles

#endif
