// Bounds of the files, found from Quembrant's own arithmetic.
//
// Notes:
// 1) The cell of a right ascension and the row of a declination (both in
//    degrees, converted as the console converts them) never go down when the
//    value goes up: every step (division, multiplication, truncation,
//    comparison with a threshold) is monotone. So each cell and each row is
//    an interval of doubles, and its least element is found by bisection
//    over the doubles themselves, in their order.
// 2) The tables are worked out once, on first use, in the library's own
//    floating-point environment.
#include "tiles/bounds.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "fp_scope.h"
#include "tiles/cells.h"

namespace tiles {

namespace {

// Doubles to unsigned keys in the same order (-0 just below +0).
constexpr std::uint64_t SIGNE = std::uint64_t{1} << 63;
std::uint64_t cle(double x) {
  const auto u = std::bit_cast<std::uint64_t>(x);
  return (u & SIGNE) != 0 ? ~u : u | SIGNE;
}
double de_cle(std::uint64_t k) { return std::bit_cast<double>((k & SIGNE) != 0 ? k & ~SIGNE : ~k); }

// Least double in [bas, haut] for which rang() reaches r; rang must be
// monotone and reach r at haut.
template <class Rang>
double premier(double bas, double haut, int r, Rang rang) {
  std::uint64_t lo = cle(bas), hi = cle(haut);
  while (lo < hi) {
    const std::uint64_t mi = lo + (hi - lo) / 2;
    if (rang(de_cle(mi)) >= r) {
      hi = mi;
    } else {
      lo = mi + 1;
    }
  }
  return de_cle(lo);
}

int cellule(double ra_deg) {
  return static_cast<int>(
      std::min<std::int64_t>(cells_of_degrees(ra_deg, 0.0).ra_quarters, RA_CELLS));
}

int rangee(double dec_deg) {
  const TileFile f = tile_of_cells(cells_of_degrees(0.0, dec_deg));
  return row_of_band(f.south, f.band);
}

struct Tables {
  double ra[RA_CELLS + 1];
  double rangee[ROWS + 1];
};

Tables calculer() {
  Tables t{};
  t.ra[0] = 0.0;
  for (int k = 1; k <= RA_CELLS; ++k) t.ra[k] = premier(t.ra[k - 1], 360.0, k, cellule);
  t.rangee[0] = -90.0;
  for (int r = 1; r < ROWS; ++r) t.rangee[r] = premier(t.rangee[r - 1], 90.0, r, rangee);
  t.rangee[ROWS] = double_above(90.0);
  return t;
}

const Tables& tables() {
  static const Tables t = calculer();
  return t;
}

}  // namespace

double double_below(double x) { return de_cle(cle(x) - 1); }
double double_above(double x) { return de_cle(cle(x) + 1); }

double ra_cell_start(int k) { return tables().ra[k]; }
double row_start(int r) { return tables().rangee[r]; }

// Index of the last bound at or below X, by the order of the keys: no
// floating-point comparison, which would raise the denormal flag on the
// bounds near zero.
static int dernier_a_ou_sous(const double* bornes, int n, double x) {
  const std::uint64_t k = cle(x);
  const auto apres = [](std::uint64_t v, double borne) { return v < cle(borne); };
  return static_cast<int>(std::upper_bound(bornes, bornes + n, k, apres) - bornes) - 1;
}

int ra_cell_of_degrees(double ra_deg) { return dernier_a_ou_sous(tables().ra, RA_CELLS, ra_deg); }
int row_of_degrees(double dec_deg) { return dernier_a_ou_sous(tables().rangee, ROWS, dec_deg); }

TileBounds tile_bounds(const TileFile& f) {
  const Tables& t = tables();
  const int r = row_of_band(f.south, f.band);
  const bool polaire = f.band >= BANDS;
  const double ra_min = polaire ? 0.0 : t.ra[f.ra_cell];
  const double ra_fin = polaire ? t.ra[RA_CELLS] : t.ra[f.ra_cell + 1];
  return TileBounds{ra_min, double_below(ra_fin), t.rangee[r], double_below(t.rangee[r + 1])};
}

}  // namespace tiles
