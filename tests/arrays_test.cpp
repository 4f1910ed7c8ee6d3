// The array functions on every SIMD path this processor has, against the
// scalar cells (whose trap detection reads the flags of MXCSR) and against
// Quembrant's own paths: at the quarter-degree boundaries and the doubles
// next to them, at the polar thresholds, where Quembrant starts to trap, on
// special values and on random positions and random bits.
#include "tiles/arrays.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "caller_mxcsr.h"
#include "simd_paths.h"
#include "tiles/bounds.h"
#include "tiles/cells.h"
#include "tiles/quembrant.h"
#include "tiles/store.h"

namespace {

using namespace tiles;

constexpr double PI_D = 3.141592653589793;
double rad(double degrees) { return degrees / 180.0 * PI_D; }

struct Positions {
  std::vector<double> ra, dec;
  void add(double a, double d) {
    ra.push_back(a);
    dec.push_back(d);
  }
  std::size_t size() const { return ra.size(); }
  Positions in_radians() const {
    Positions r;
    for (std::size_t i = 0; i < size(); ++i) r.add(rad(ra[i]), rad(dec[i]));
    return r;
  }
};

std::vector<SimdPath> available_paths() {
  std::vector<SimdPath> paths;
  for (SimdPath p : {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512})
    if (simd_path_available(p)) paths.push_back(p);
  return paths;
}

// X and the K doubles on each side of it.
template <class F>
void around(double x, int k, F f) {
  double below = x, above = x;
  f(x);
  for (int i = 0; i < k; ++i) {
    below = double_below(below);
    above = double_above(above);
    f(below);
    f(above);
  }
}

// Least positive double for which BAD holds, BAD being false at 0 and true
// at infinity and monotone in between.
template <class F>
double least_bad(F bad) {
  std::uint64_t lo = 0, hi = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (bad(std::bit_cast<double>(mid)) ? hi : lo) = mid;
  }
  return std::bit_cast<double>(hi);
}

// The tile id of a position in radians, by definition: the store is
// [0, 2 pi) x [-pi/2, pi/2] with the doubles of 360 and 90 degrees.
std::int64_t id_of_radians(double a, double d) {
  const PositionCells c = cells_of_radians(a, d);
  if (!c.valid) return INVALID_POSITION;
  if (!(a >= 0.0 && a < rad(360.0) && d >= -rad(90.0) && d <= rad(90.0))) return NOT_IN_STORE;
  const TileFile f = tile_of_cells(c);
  return is_store_file(f) ? tile_id(f) : NOT_IN_STORE;
}

std::string describe(SimdPath p, bool degrees, double a, double d) {
  char text[128];
  std::snprintf(text, sizeof text, "%s %s ra=%.17g dec=%.17g", simd_path_name(p),
                degrees ? "degrees" : "radians", a, d);
  return text;
}

// Every function on every path against the scalar answers for POS, in
// degrees and in radians.
void check_all_paths(const Positions& degrees_pos) {
  const Positions radians_pos = degrees_pos.in_radians();
  const std::size_t n = degrees_pos.size();
  for (const bool degrees : {true, false}) {
    const Positions& pos = degrees ? degrees_pos : radians_pos;
    // The scalar answers: cells, id, path (Quembrant's, for a valid
    // position only: its text for a trapping one means nothing).
    std::vector<PositionCells> want_cells(n);
    std::vector<std::int64_t> want_ids(n);
    std::vector<std::string> want_paths(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = pos.ra[i], d = pos.dec[i];
      want_cells[i] = degrees ? cells_of_degrees(a, d) : cells_of_radians(a, d);
      want_ids[i] = degrees ? tile_id_of_degrees(a, d) : id_of_radians(a, d);
      if (want_cells[i].valid)
        want_paths[i] = degrees ? Quembrant(rad(a), rad(d)) : Quembrant(a, d);
    }
    for (const SimdPath p : available_paths()) {
      std::vector<PositionCells> cells(n);
      std::vector<std::int64_t> ids(n);
      std::vector<char> buffer(n * (10 + POSITION_PATH_EXTRA));
      std::vector<std::size_t> offsets(n + 1);
      cells_on(p, degrees, pos.ra.data(), pos.dec.data(), n, cells.data());
      tile_ids_on(p, degrees, pos.ra.data(), pos.dec.data(), n, ids.data());
      ASSERT_EQ(paths_on(p, degrees, pos.ra.data(), pos.dec.data(), n, StoreLayout{}, buffer.data(),
                         buffer.size(), offsets.data()),
                n);
      ASSERT_EQ(offsets[0], 0u);
      for (std::size_t i = 0; i < n; ++i) {
        const PositionCells& w = want_cells[i];
        const PositionCells& c = cells[i];
        const std::string where = describe(p, degrees, pos.ra[i], pos.dec[i]);
        ASSERT_EQ(c.valid, w.valid) << where;
        ASSERT_EQ(c.ra_quarters, w.ra_quarters) << where;
        ASSERT_EQ(c.dec_quarters, w.dec_quarters) << where;
        ASSERT_EQ(c.south, w.south) << where;
        ASSERT_EQ(c.cap, w.cap) << where;
        ASSERT_EQ(c.top, w.top) << where;
        ASSERT_EQ(ids[i], want_ids[i]) << where;
        const std::string path(buffer.data() + offsets[i], offsets[i + 1] - offsets[i]);
        ASSERT_EQ(path, want_paths[i]) << where;
      }
    }
  }
}

// Right ascensions and declinations where a cell begins (k quarters, for
// which the product can fall a hair short of k: the quirk cells), with the
// doubles next to them.
TEST(Arrays, QuarterBoundariesAndTheirNeighbours) {
  Positions pos;
  for (int k = 0; k <= 4 * 360; ++k) {
    around(k * 0.25, 6, [&](double a) {
      for (double d : {-45.3, 0.0, 12.1, 88.2}) pos.add(a, d);
    });
  }
  for (int k = -4 * 90; k <= 4 * 90; ++k) {
    around(k * 0.25, 6, [&](double d) {
      for (double a : {0.0, 3.25, 187.6, 359.99999999999994}) pos.add(a, d);
    });
  }
  // The quirk cells are among them: 3.25 and 81.5 drop to the cell below.
  EXPECT_EQ(cells_of_degrees(3.25, 0).ra_quarters, 12);
  EXPECT_EQ(cells_of_degrees(0, -81.5).dec_quarters, 4 * 81 + 1);
  check_all_paths(pos);
}

// Declinations at the cap (88) and top (89) thresholds, in degrees and, for
// the radian functions, at the thresholds themselves; and the edges of the
// store: 360, +-90, -0 and the tiny negative declinations whose radians are
// -0.
TEST(Arrays, PolarThresholdsAndStoreEdges) {
  Positions pos;
  for (double edge : {88.0, 89.0, 90.0, -88.0, -89.0, -90.0, 87.75, -87.75, 88.75, -88.75}) {
    around(edge, 12, [&](double d) {
      for (double a : {0.0, 200.0, 400.0}) pos.add(a, d);
    });
  }
  // Degrees whose conversion lands on either side of the thresholds in
  // radians: these are the doubles next to 88 and 89 degrees above, and
  // here the degree values of the thresholds' own neighbours.
  for (double t : {1.53588974175501, 1.5533430342749532}) {
    around(t, 4, [&](double r) { pos.add(10.0, r / PI_D * 180.0); });
  }
  around(360.0, 8, [&](double a) { pos.add(a, 10.0); });
  around(0.0, 8, [&](double a) { pos.add(a, -10.0); });
  around(0.0, 8, [&](double d) { pos.add(100.0, d); });
  for (double d : {-4.45e-322, -4.4e-322, -5e-324, -std::numeric_limits<double>::min()})
    pos.add(5.0, d);
  check_all_paths(pos);
}

// Where Quembrant starts to trap: quarter counts reaching 2^63 (about
// 2.3e18 degrees; -2^63 itself still converts), the products overflowing
// (about 4.49e307 degrees), and the special values.
TEST(Arrays, TrapBoundariesAndSpecialValues) {
  Positions pos;
  const double max = std::numeric_limits<double>::max();
  const double special[] = {0.0,       -0.0,  5e-324, -5e-324,  2.2250738585072014e-308,
                            1e-300,    max,   -max,   INFINITY, -INFINITY,
                            NAN,       -NAN,  1e18,   -1e18,    4.49e307,
                            -4.49e307, 999.0, 400.0,  -10.3,    720.0};
  for (double a : special)
    for (double d : special) pos.add(a, d);
  // Thresholds found with the scalar cells, on each side and each
  // coordinate, in degrees and in radians (taken back to degrees).
  const auto invalid_deg_ra = [](double x) { return !cells_of_degrees(x, 0).valid; };
  const auto invalid_deg_neg_ra = [](double x) { return !cells_of_degrees(-x, 0).valid; };
  const auto invalid_deg_dec = [](double x) { return !cells_of_degrees(0, x).valid; };
  const auto invalid_rad_ra = [](double x) { return !cells_of_radians(x, 0).valid; };
  const auto invalid_rad_neg_ra = [](double x) { return !cells_of_radians(-x, 0).valid; };
  const auto overflow_deg = [](double x) { return std::isinf(rad(x) / PI_D * 180.0); };
  const auto overflow_deg4 = [](double x) { return std::isinf(rad(x) / PI_D * 180.0 * 4.0); };
  const double t_ra = least_bad(invalid_deg_ra);
  const double t_neg_ra = least_bad(invalid_deg_neg_ra);
  const double t_dec = least_bad(invalid_deg_dec);
  EXPECT_GT(t_ra, 2.3e18);
  EXPECT_LT(t_ra, 2.31e18);
  // -2^63 quarters is a valid count: the negative threshold lies beyond.
  EXPECT_GT(t_neg_ra, t_ra);
  for (double t :
       {t_ra, -t_neg_ra, t_dec, -t_dec, least_bad(overflow_deg), least_bad(overflow_deg4)}) {
    around(t, 8, [&](double x) {
      pos.add(x, 1.0);
      pos.add(1.0, x);
      pos.add(x, x);
    });
  }
  // The radian thresholds, for the radian functions: as degrees that convert
  // to them, and the check in radians below.
  Positions rad_pos;
  for (double t : {least_bad(invalid_rad_ra), -least_bad(invalid_rad_neg_ra)}) {
    around(t, 8, [&](double x) {
      rad_pos.add(x, 0.5);
      rad_pos.add(0.5, x);
    });
  }
  check_all_paths(pos);
  for (const SimdPath p : available_paths()) {
    std::vector<PositionCells> cells(rad_pos.size());
    cells_on(p, false, rad_pos.ra.data(), rad_pos.dec.data(), rad_pos.size(), cells.data());
    for (std::size_t i = 0; i < rad_pos.size(); ++i) {
      const PositionCells w = cells_of_radians(rad_pos.ra[i], rad_pos.dec[i]);
      const std::string where = describe(p, false, rad_pos.ra[i], rad_pos.dec[i]);
      ASSERT_EQ(cells[i].valid, w.valid) << where;
      ASSERT_EQ(cells[i].ra_quarters, w.ra_quarters) << where;
      ASSERT_EQ(cells[i].dec_quarters, w.dec_quarters) << where;
    }
  }
}

// Random positions in the store and around it, random large values and
// random bit patterns (NaNs with payloads, denormals, anything).
TEST(Arrays, RandomPositionsAndRandomBits) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> ra(-30.0, 390.0), dec(-100.0, 100.0);
  std::uniform_real_distribution<double> exponent(-20.0, 20.0);
  Positions pos;
  for (int i = 0; i < 200'000; ++i) pos.add(ra(gen), dec(gen));
  for (int i = 0; i < 20'000; ++i)
    pos.add(ra(gen) * std::pow(10.0, exponent(gen)), dec(gen) * std::pow(10.0, exponent(gen)));
  for (int i = 0; i < 20'000; ++i)
    pos.add(std::bit_cast<double>(gen()), std::bit_cast<double>(gen()));
  check_all_paths(pos);
}

// Array lengths around the vector widths: the last, partial vector.
TEST(Arrays, EveryLengthUpToSeveralVectors) {
  Positions pos;
  for (int i = 0; i < 37; ++i) pos.add(i * 9.7, i % 2 == 0 ? NAN : -85.0 + 5.0 * i);
  for (std::size_t n = 0; n <= pos.size(); ++n) {
    Positions part;
    for (std::size_t i = 0; i < n; ++i) part.add(pos.ra[i], pos.dec[i]);
    check_all_paths(part);
  }
}

// Paths with another root and separator, and a buffer that runs out: the
// paths stop before the first one that does not fit, each whole.
TEST(ArrayPaths, OtherLayoutAndFullBuffer) {
  const double ra[] = {10.3, 400.0, NAN, 0.0, 359.9, 1e15};
  const double dec[] = {45.6, -88.3, 0.0, 90.0, -0.0, 1.0};
  const std::size_t n = std::size(ra);
  const StoreLayout srv{"/srv/molvard", '/'};
  const std::string want[] = {"/srv/molvard/N45.50/10.25N45.50.RADX",
                              "/srv/molvard/poles/S88.25.RADX", "", "/srv/molvard/poles/N89.RADX",
                              "/srv/molvard/N0.00/359.75N0.00.RADX",
                              // 4e15 quarters in single precision, ten digits
                              "/srv/molvard/N1.00/999999987000000.00N1.00.RADX"};
  for (const SimdPath p : available_paths()) {
    char buffer[1024];
    std::size_t offsets[std::size(ra) + 1];
    ASSERT_EQ(paths_on(p, true, ra, dec, n, srv, buffer, sizeof buffer, offsets), n);
    std::string all;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(std::string(buffer + offsets[i], offsets[i + 1] - offsets[i]), want[i]);
      all += want[i];
    }
    // Room for the first path and all but one byte of the second.
    const std::size_t room = want[0].size() + want[1].size() - 1;
    std::vector<char> small(room);
    ASSERT_EQ(paths_on(p, true, ra, dec, n, srv, small.data(), room, offsets), 1u);
    EXPECT_EQ(std::string(small.data(), offsets[1]), want[0]);
    // Exactly enough room for all: every path, the invalid one empty.
    std::vector<char> exact(all.size());
    ASSERT_EQ(paths_on(p, true, ra, dec, n, srv, exact.data(), exact.size(), offsets), n);
    EXPECT_EQ(std::string(exact.data(), offsets[n]), all);
    EXPECT_EQ(offsets[3], offsets[2]);
  }
}

// Spans of different sizes: the least is worked on, and nothing past the
// end of any span is written.
TEST(Arrays, SpansOfDifferentSizesStopAtTheLeast) {
  const std::vector<double> ra = {10.3, 200.0, 359.9, 1.0};
  const std::vector<double> dec = {45.6, -30.0, 89.5};
  std::vector<std::int64_t> ids(5, 77);
  EXPECT_EQ(tile_ids_degrees(ra, dec, ids), 3u);
  EXPECT_EQ(ids[2], tile_id_of_degrees(359.9, 89.5));
  EXPECT_EQ(ids[3], 77);
  EXPECT_EQ(tile_ids_degrees(ra, dec, std::span(ids).first(2)), 2u);
  EXPECT_EQ(ids[2], tile_id_of_degrees(359.9, 89.5));
  std::vector<PositionCells> cells(2);
  EXPECT_EQ(cells_degrees(ra, dec, cells), 2u);
  EXPECT_EQ(cells_radians(std::span<const double>(), dec, cells), 0u);
  // Offsets for two paths: three entries.
  std::vector<std::size_t> offsets(3, 99);
  std::vector<char> buffer(200, '#');
  EXPECT_EQ(paths_degrees(ra, dec, StoreLayout{}, buffer, offsets), 2u);
  EXPECT_EQ(std::string(buffer.data(), offsets[1]),
            Quembrant(10.3 / 180.0 * 3.141592653589793, 45.6 / 180.0 * 3.141592653589793));
  EXPECT_EQ(paths_degrees(ra, dec, StoreLayout{}, buffer, std::span<std::size_t>()), 0u);
  // A buffer too small for even one path: none written.
  EXPECT_EQ(paths_degrees(ra, dec, StoreLayout{}, std::span(buffer).first(5), offsets), 0u);
  EXPECT_EQ(offsets[0], 0u);
}

TEST(Arrays, CallersFloatingPointStateIsKeptAndDoesNotMatter) {
  // Values that raise every flag inside: NaN, overflow, invalid
  // conversions, denormal operands, inexact results; and ordinary ones.
  const double ra[] = {NAN, 1e308, 3e18, 5e-324, 3.25, 1e15, 187.6, 0.0, -0.0, 2e-310};
  const double dec[] = {1.0, 1.0, -1.0, -5e-324, -81.5, 88.0, NAN, INFINITY, 45.0, -2e-310};
  constexpr std::size_t n = std::size(ra);
  std::int64_t want_ids[n];
  PositionCells want_cells[n];
  char want_paths[n * 100];
  std::size_t want_offsets[n + 1];
  ASSERT_EQ(tile_ids_degrees(ra, dec, want_ids), n);
  ASSERT_EQ(cells_radians(ra, dec, want_cells), n);
  ASSERT_EQ(paths_degrees(ra, dec, StoreLayout{}, want_paths, want_offsets), n);
  // clang-format off
  const unsigned ENVIRONMENTS[] = {
      0x1900,         // the console's: invalid, zero-divide, overflow trap
      0x1900 | 0x3F,  // the same with every flag already raised
      0x5F80,         // rounding upward, everything masked
      0x7F80,         // rounding toward zero
      0x9FC0,         // flush to zero and denormals are zero
      0x0000,         // every exception unmasked
  };
  // clang-format on
  for (const unsigned env : ENVIRONMENTS) {
    for (const SimdPath p : available_paths()) {
      std::int64_t ids[n];
      PositionCells cells[n];
      char paths[n * 100];
      std::size_t offsets[n + 1];
      const unsigned after = under_mxcsr(env, [&] {
        tile_ids_on(p, true, ra, dec, n, ids);
        cells_on(p, false, ra, dec, n, cells);
        paths_on(p, true, ra, dec, n, StoreLayout{}, paths, sizeof paths, offsets);
      });
      EXPECT_EQ(after, env) << std::hex << env << " " << simd_path_name(p);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(ids[i], want_ids[i]) << i;
        EXPECT_EQ(cells[i].valid, want_cells[i].valid) << i;
        EXPECT_EQ(cells[i].ra_quarters, want_cells[i].ra_quarters) << i;
        EXPECT_EQ(offsets[i + 1], want_offsets[i + 1]) << i;
      }
      EXPECT_EQ(std::string(paths, offsets[n]), std::string(want_paths, want_offsets[n]));
    }
  }
}

}  // namespace
