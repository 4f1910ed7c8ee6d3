// The cells of an arc of right ascension read from the directions of its
// ends (arc_cells.h) against the cells of the ends' right ascensions
// (add_span_cells), the way the polygons read them otherwise: ends at
// random, on the cells' bounds and next to them (one step of the doubles
// away, or the rows' widening away, give or take a little), arcs from
// 1e-12 degrees to 170 both ways round, from the equator to the edge of
// the polar caps.
#include "arc_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ring_cut.h"
#include "tiles/bounds.h"
#include "tiles/fp_scope.h"
#include "tiles/store.h"
#include "vec3.h"

namespace {

using namespace tiles;

struct End {
  double x, y;  // direction
  double ra;    // its right ascension, degrees
};

End end_at(double ra_deg, double cos_dec) {
  const SinCos a = sin_cos_degrees(ra_deg);
  End e{cos_dec * a.c, cos_dec * a.s, 0.0};
  e.ra = ra_degrees_of(Vec3{e.x, e.y, 0.0});
  return e;
}

// The cells of the shorter span from r0 to r1, as the polygons read them
// from right ascensions.
std::vector<CellSpan> span_cells(double r0, double r1) {
  double d = r1 - r0;
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  std::vector<CellSpan> cells;
  add_span_cells(d >= 0 ? RaSpan{r0, r0 + d} : RaSpan{r0 + d, r0}, cells);
  return cells;
}

double turn(double ra) {
  ra = std::fmod(ra, 360.0);
  return ra < 0.0 ? ra + 360.0 : ra;
}

TEST(ArcCells, AgreeWithTheCellsOfTheRightAscensions) {
  const FpScope scope;
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Where an end is put against a bound: on it, a step of the doubles off,
  // the widening off, and the widening off by a little more or less.
  const double offsets[] = {0.0,
                            1e-13,
                            -1e-13,
                            BOUNDARY_SLACK,
                            -BOUNDARY_SLACK,
                            BOUNDARY_SLACK + 2e-13,
                            -BOUNDARY_SLACK - 2e-13,
                            BOUNDARY_SLACK - 2e-13,
                            -BOUNDARY_SLACK + 2e-13,
                            1e-9,
                            -1e-9};
  const auto near_bound = [&] {
    const int k = static_cast<int>(u(rng) * RA_CELLS);
    return turn(ra_cell_start(k) + offsets[static_cast<std::size_t>(rng() % 11)]);
  };
  long random_cases = 0, random_told = 0, bound_cases = 0;
  for (int i = 0; i < 300000; ++i) {
    const bool at_bounds = i % 2 == 1;
    const double length = (u(rng) < 0.5 ? -1 : 1) * std::pow(10.0, -12.0 + 14.23 * u(rng));
    double ra0 = at_bounds && u(rng) < 0.7 ? near_bound() : 360.0 * u(rng);
    double ra1 = turn(ra0 + length);
    if (at_bounds && u(rng) < 0.5) ra1 = near_bound();
    if (at_bounds && u(rng) < 0.3) std::swap(ra0, ra1);
    const double dec = i % 3 == 0 ? 88.0 : 88.0 * u(rng);
    const double cos_dec = std::cos(dec * RADIANS_PER_DEGREE);
    const End a = end_at(ra0, cos_dec), b = end_at(ra1, cos_dec);
    std::vector<CellSpan> got;
    const bool told = add_arc_cells(a.x, a.y, b.x, b.y, got);
    if (at_bounds) {
      ++bound_cases;
    } else if (std::fabs(length) > 1e-8 && std::fabs(length) < 100.0) {
      ++random_cases;
      random_told += told ? 1 : 0;
    }
    if (!told) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    const std::vector<CellSpan> want = span_cells(a.ra, b.ra);
    ASSERT_EQ(got.size(), want.size()) << a.ra << " " << b.ra;
    for (std::size_t j = 0; j < want.size(); ++j) {
      ASSERT_EQ(got[j].first, want[j].first) << a.ra << " " << b.ra;
      ASSERT_EQ(got[j].last, want[j].last) << a.ra << " " << b.ra;
    }
  }
  // Ends at random, of arcs clearly longer than nothing and shorter than
  // half a turn, are told from their directions but very rarely.
  EXPECT_GT(random_cases, 50000);
  EXPECT_GE(random_told, random_cases - random_cases / 1000);
  EXPECT_GT(bound_cases, 0);
}

TEST(ArcCells, RoughRightAscensionWithinAThousandthOfADegree) {
  const FpScope scope;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 100000; ++i) {
    const double x = u(rng), y = i % 7 == 0 ? 0.0 : u(rng);
    const double exact = ra_degrees_of(Vec3{x, y, 0.0});
    double d = std::fabs(rough_ra_degrees(x, y) - exact);
    if (d > 180.0) d = 360.0 - d;
    ASSERT_LT(d, 1e-3) << x << " " << y;
  }
}

}  // namespace
