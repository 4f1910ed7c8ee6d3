// Pieces shared by the region queries: ranges of tile ids built in store
// order, runs of right-ascension cells around a middle cell, and the search
// for how far a run reaches. Internal to the library.
#ifndef TILES_REGION_WALK_H
#define TILES_REGION_WALK_H

#include <cstdint>
#include <span>
#include <vector>

#include "sphere.h"
#include "tiles/regions.h"
#include "tiles/store.h"

namespace tiles {

// Appends the ids first to end - 1, merged with the last range when they
// follow it with the same coverage. Ids must come in store order.
inline void add_range(std::vector<TileRange>& out, std::int64_t first, std::int64_t end,
                      bool full) {
  if (!out.empty() && out.back().end == first && out.back().full == full) {
    out.back().end = end;
  } else {
    out.push_back(TileRange{first, end, full});
  }
}

// A run of cells of an ordinary ring: first, first + 1 ... first + count - 1,
// counted round the turn (first may be negative or past RA_CELLS).
struct CellRun {
  int first;
  int count;
  bool full;
};

// Appends the cells of the runs of the ordinary ring r, in store order. The
// runs must not overlap.
void add_ring_runs(std::vector<TileRange>& out, int r, std::span<const CellRun> runs);

// One side of a middle cell m in an ordinary ring: the cells m + j (east) or
// m - j (west), j = 1, 2 ..., and the right-ascension offsets of their edges
// from a reference angle (degrees, counted away from the middle in
// [0, 360)).
struct Side {
  int middle;
  bool east;
  double ref_deg;
  SinCos ref;

  int cell(int j) const { return east ? middle + j : middle - j; }
  // Edge of cell j nearer the middle, and the farther one.
  int near_edge(int j) const { return wrap(east ? middle + j : middle - j + 1); }
  int far_edge(int j) const { return wrap(east ? middle + j + 1 : middle - j); }
  // Offset of an edge (degrees) and its sine and cosine.
  double offset(int edge) const;
  SinCos angle(int edge) const { return minus(ra_edge(edge), ref); }
  // Largest j (0 to RA_CELLS - 1) whose near edge is at most 180 degrees
  // away: the cells this side sees across the nearer half of the turn.
  int reach() const;

  static int wrap(int k) { return ((k % RA_CELLS) + RA_CELLS) % RA_CELLS; }
};

// Largest n in [0, last] such that pass(j) holds for every j in 1..n, for a
// PASS that holds up to some j and fails beyond. Starts near GUESS and
// gallops, so a good guess costs two calls.
template <class Pass>
int last_passing(int guess, int last, Pass pass) {
  guess = guess < 0 ? 0 : (guess > last ? last : guess);
  int lo = guess, hi = last + 1;  // 1..lo pass; hi fails (or is past last)
  if (lo > 0 && !pass(lo)) {
    hi = lo;
    lo = hi - 1;
    for (int step = 2; lo > 0 && !pass(lo); step *= 2) {
      hi = lo;
      lo = hi - step < 0 ? 0 : hi - step;
    }
  } else {
    for (int step = 1; lo < last; step *= 2) {
      const int t = lo + step > last ? last : lo + step;
      if (!pass(t)) {
        hi = t;
        break;
      }
      lo = t;
    }
  }
  while (hi - lo > 1) {
    const int m = lo + (hi - lo) / 2;
    if (pass(m)) {
      lo = m;
    } else {
      hi = m;
    }
  }
  return lo;
}

// Guess for last_passing from a half-width in degrees (cells of about a
// quarter of a degree, the first one's near edge at offset(near_edge(1))).
int cells_guess(const Side& side, double half_width);

}  // namespace tiles

#endif
