// Bounds of the files, found from Quembrant's own arithmetic.
//
// Notes:
// 1) The cell of a right ascension and the ring of a declination (both in
//    degrees, converted as the console converts them) never go down when the
//    value goes up: every step (division, multiplication, truncation,
//    comparison with a threshold) is monotone. So each cell and each ring is
//    an interval of doubles, and its least element is found by bisection
//    over the doubles themselves, in their order.
// 2) The tables are worked out once, on first use, in the library's own
//    floating-point environment.
#include "tiles/bounds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bound_tables.h"
#include "tiles/cells.h"
#include "tiles/fp_scope.h"

namespace tiles {

namespace {

// Doubles to unsigned keys in the same order (-0 just below +0).
constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;
std::uint64_t key(double x) {
  const auto u = std::bit_cast<std::uint64_t>(x);
  return (u & SIGN) != 0 ? ~u : u | SIGN;
}
double from_key(std::uint64_t k) { return std::bit_cast<double>((k & SIGN) != 0 ? k & ~SIGN : ~k); }

// Least double in [low, high] for which rank() reaches r; rank must be
// monotone and reach r at high.
template <class Rank>
double first_at(double low, double high, int r, Rank rank) {
  std::uint64_t lo = key(low), hi = key(high);
  while (lo < hi) {
    const std::uint64_t mi = lo + (hi - lo) / 2;
    if (rank(from_key(mi)) >= r) {
      hi = mi;
    } else {
      lo = mi + 1;
    }
  }
  return from_key(lo);
}

// first_at(low, high, r, rank), searched first near GUESS: within some
// 2^-40 of it (a dozen steps of the bisection instead of some sixty), when
// rank shows that the bound lies there, else over the whole of [low, high].
template <class Rank>
double first_near(double low, double high, double guess, int r, Rank rank) {
  const double spread = std::abs(guess) * 0x1p-40 + 0x1p-900;
  const double a = guess - spread, b = guess + spread;
  if (a > low && b < high && rank(a) < r && rank(b) >= r) return first_at(a, b, r, rank);
  return first_at(low, high, r, rank);
}

int cell_of(double ra_deg) {
  return static_cast<int>(
      std::min<std::int64_t>(cells_of_degrees(ra_deg, 0.0).ra_quarters, RA_CELLS));
}

int ring_of(double dec_deg) {
  const TileFile f = tile_of_cells(cells_of_degrees(0.0, dec_deg));
  return ring_of_band(f.south, f.band);
}

struct Tables {
  double ra[RA_CELLS + 1];
  double ring[RINGS + 1];
  // The same bounds as keys, for the searches.
  std::uint64_t ra_key[RA_CELLS + 1];
  std::uint64_t ring_key[RINGS + 1];
};

Tables compute() {
  // The guesses' arithmetic runs in the library's environment: the bounds
  // near zero are denormal.
  FpScope scope;
  Tables t{};
  // Each bound is looked for first one step past the last, the step being
  // the one between the two before it (the cells and most rings are evenly
  // spaced).
  const auto step = [](const double* b, int k) { return k >= 2 ? b[k - 1] - b[k - 2] : 0.25; };
  t.ra[0] = 0.0;
  for (int k = 1; k <= RA_CELLS; ++k)
    t.ra[k] = first_near(t.ra[k - 1], 360.0, t.ra[k - 1] + step(t.ra, k), k, cell_of);
  t.ring[0] = -90.0;
  for (int r = 1; r < RINGS; ++r)
    t.ring[r] = first_near(t.ring[r - 1], 90.0, t.ring[r - 1] + step(t.ring, r), r, ring_of);
  t.ring[RINGS] = double_above(90.0);
  for (int k = 0; k <= RA_CELLS; ++k) t.ra_key[k] = key(t.ra[k]);
  for (int r = 0; r <= RINGS; ++r) t.ring_key[r] = key(t.ring[r]);
  return t;
}

const Tables& tables() {
  static const Tables t = compute();
  return t;
}

}  // namespace

double double_below(double x) { return from_key(key(x) - 1); }
double double_above(double x) { return from_key(key(x) + 1); }

const double* ra_cell_starts() { return tables().ra; }

double ra_cell_start(int k) {
  return k >= 0 && k <= RA_CELLS ? tables().ra[k] : std::numeric_limits<double>::quiet_NaN();
}
double ring_start(int r) {
  return r >= 0 && r <= RINGS ? tables().ring[r] : std::numeric_limits<double>::quiet_NaN();
}

// Index of the last of the N first bounds at or below X, by the order of
// the keys: no floating-point comparison, which would raise the denormal
// flag on the bounds near zero. A search without branches on the data: the
// bounds' order alone steers it.
static int last_at_or_below(const std::uint64_t* bound_keys, int n, double x) {
  const std::uint64_t k = key(x);
  const std::uint64_t* base = bound_keys;
  int len = n;
  while (len > 1) {
    const int half = len / 2;
    base = base[half] <= k ? base + half : base;
    len -= half;
  }
  return static_cast<int>(base - bound_keys) - (*base <= k ? 0 : 1);
}

int ra_cell_of_degrees(double ra_deg) {
  return last_at_or_below(tables().ra_key, RA_CELLS, ra_deg);
}
int ring_of_degrees(double dec_deg) { return last_at_or_below(tables().ring_key, RINGS, dec_deg); }

RegionError tile_bounds(const TileFile& f, TileBounds& out) {
  if (!is_store_file(f)) return RegionError::not_a_file;
  const Tables& t = tables();
  const int r = ring_of_band(f.south, f.band);
  const bool polar = f.band >= BANDS;
  const double ra_min = polar ? 0.0 : t.ra[f.ra_cell];
  const double ra_end = polar ? t.ra[RA_CELLS] : t.ra[f.ra_cell + 1];
  out = TileBounds{ra_min, double_below(ra_end), t.ring[r], double_below(t.ring[r + 1])};
  return RegionError::none;
}

}  // namespace tiles
