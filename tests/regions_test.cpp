// Files of regions of the sky: boxes, cones, neighbours and margins, checked
// against the files' exact bounds and against Quembrant's own mapping of
// sampled positions.
#include "tiles/regions.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "caller_mxcsr.h"
#include "tiles/bounds.h"
#include "tiles/cells.h"
#include "tiles/store.h"

namespace tiles {
void PrintTo(const TileRange& t, std::ostream* os) {
  *os << "[" << t.first << ", " << t.end << (t.full ? ") full" : ")");
}
}  // namespace tiles

namespace {

using namespace tiles;

// The bounds of a file of the store.
TileBounds bounds_of(const TileFile& f) {
  TileBounds b{};
  EXPECT_EQ(tile_bounds(f, b), RegionError::none);
  return b;
}

// Tile id of an ordinary file, and of a polar one.
std::int64_t id_of(bool south, int band, int cell) { return tile_id(TileFile{south, band, cell}); }
std::int64_t polar_id(bool south, int band) { return tile_id(TileFile{south, band, -1}); }

// What a region answer says of each file: 0 not in it, 1 partly, 2 wholly.
// Also checks the form of the answer: ranges in store order, not empty, not
// overlapping, adjacent ones of the same coverage merged.
std::vector<std::int8_t> marks_of(const std::vector<TileRange>& ranges) {
  std::vector<std::int8_t> marks(static_cast<std::size_t>(STORE_SIZE), 0);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TileRange& t = ranges[i];
    EXPECT_LT(t.first, t.end);
    EXPECT_GE(t.first, 0);
    EXPECT_LE(t.end, STORE_SIZE);
    if (i > 0) {
      EXPECT_LE(ranges[i - 1].end, t.first) << "ranges out of order at " << i;
      EXPECT_FALSE(ranges[i - 1].end == t.first && ranges[i - 1].full == t.full)
          << "ranges not merged at " << i;
    }
    for (std::int64_t id = t.first; id < t.end; ++id)
      marks[static_cast<std::size_t>(id)] = t.full ? 2 : 1;
  }
  return marks;
}

// Right ascension and declination bounds of the cells and rows, from the
// bounds of the files themselves (tile_bounds is checked against Quembrant
// for every file in store_test).
struct Interval {
  double lo, hi;
};
Interval cell_bounds(int k) {
  const TileBounds b = bounds_of(TileFile{false, 0, k});
  return {b.ra_min, b.ra_max};
}
Interval row_bounds(int r) {
  const TileBounds b = bounds_of(tile_of_id(ring_first_id(r)));
  return {b.dec_min, b.dec_max};
}

// ---------------------------------------------------------------------------
// Boxes

struct Box {
  double ra_min, ra_max, dec_min, dec_max;
};

// The right ascensions of a box as intervals of doubles of [0, 360).
std::vector<Interval> ra_parts(const Box& b) {
  const double last = std::nextafter(360.0, 0.0);
  const double lo = b.ra_min == 360.0 ? 0.0 : b.ra_min;
  const double hi = b.ra_max == 360.0 ? last : b.ra_max;
  if (lo <= hi) return {{lo, hi}};
  return {{0.0, hi}, {lo, last}};
}

// Whether the doubles lo..hi meet the parts, and whether the parts hold all
// of them (doubles between two parts that touch count as held).
bool meets(const std::vector<Interval>& parts, const Interval& c) {
  bool any = false;
  for (const Interval& p : parts) any = any || (c.hi >= p.lo && c.lo <= p.hi);
  return any;
}
bool holds(const std::vector<Interval>& parts, Interval c) {
  for (const Interval& p : parts)
    if (p.lo <= c.lo && c.hi <= p.hi) return true;
  return parts.size() == 2 && std::nextafter(parts[0].hi, 360.0) == parts[1].lo;
}

// Checks box_tiles for one box against the bounds of every file, and against
// Quembrant's file of positions sampled in the box.
void check_box(const Box& b, std::mt19937_64& gen) {
  std::vector<TileRange> out;
  ASSERT_EQ(box_tiles(b.ra_min, b.ra_max, b.dec_min, b.dec_max, out, true), RegionError::none)
      << b.ra_min << " " << b.ra_max << " " << b.dec_min << " " << b.dec_max;
  const std::vector<std::int8_t> marks = marks_of(out);
  const std::vector<Interval> parts = ra_parts(b);
  const std::vector<Interval> dec{{b.dec_min, b.dec_max}};
  // 0: no position of the box; 1: some; 2: all, for each cell and row.
  const auto state = [](const std::vector<Interval>& in, Interval c) {
    return !meets(in, c) ? 0 : (holds(in, c) ? 2 : 1);
  };
  std::vector<int> cell_state(RA_CELLS + 1), row_state(RINGS);
  for (int k = 0; k < RA_CELLS; ++k) cell_state[k] = state(parts, cell_bounds(k));
  cell_state[RA_CELLS] = state(parts, Interval{0.0, std::nextafter(360.0, 0.0)});
  for (int r = 0; r < RINGS; ++r) row_state[r] = state(dec, row_bounds(r));
  for (int r = 0; r < RINGS; ++r) {
    for (int k = 0; k < ring_size(r); ++k) {
      const int c = cell_state[ring_is_polar(r) ? RA_CELLS : k];
      const int want = std::min(c, row_state[r]);
      const std::int64_t id = ring_first_id(r) + k;
      ASSERT_EQ(marks[static_cast<std::size_t>(id)], want)
          << "box " << b.ra_min << " " << b.ra_max << " " << b.dec_min << " " << b.dec_max
          << ": file " << id;
    }
  }
  // Positions of the box, its corners first: Quembrant's file is marked.
  std::vector<double> ras{b.ra_min, b.ra_max}, decs{b.dec_min, b.dec_max};
  for (const Interval& p : parts) {
    std::uniform_real_distribution<double> u(p.lo, p.hi);
    for (int i = 0; i < 20; ++i) ras.push_back(u(gen));
  }
  std::uniform_real_distribution<double> v(b.dec_min, b.dec_max);
  for (int i = 0; i < 20; ++i) decs.push_back(v(gen));
  for (double ra : ras) {
    if (ra == 360.0) ra = b.ra_max == 360.0 ? std::nextafter(360.0, 0.0) : 0.0;
    for (const double d : decs) {
      const std::int64_t id = tile_id_of_degrees(ra, d);
      ASSERT_GE(id, 0) << ra << " " << d;
      ASSERT_NE(marks[static_cast<std::size_t>(id)], 0) << ra << " " << d;
    }
  }
}

TEST(Box, AgreesWithTheBoundsOfEveryFile) {
  std::mt19937_64 gen(11);
  // clang-format off
  const Box fixed[] = {
      {10.1, 11.1, 45.2, 46.2},            // a small box inside the store
      {10.25, 11.0, 45.25, 46.0},          // ends on cell and band edges
      {0, 360, -90, 90},                   // the whole store
      {359.8, 0.1, -1, 1},                 // across 0, across the equator
      {350, 10, 87.5, 90},                 // across 0, into the cap
      {0, 360, 88.1, 88.9},                // a whole turn within the cap
      {3.25, 3.25, -81.5, 81.5},           // quirk values as ends
      {360, 360, -10, -9},                 // 360 360: the whole turn
      {360, 2, 0, 0},                      // ra_min 360 is 0
      {0, 0, -90, -90},                    // a point at the south pole
      {std::nextafter(20.0, 30.0), 20.0, 5, 6},  // no double left out: whole turn
      {20.0, std::nextafter(20.0, 0.0), 5, 6},   // one double left out
  };
  // clang-format on
  for (const Box& b : fixed) check_box(b, gen);
  // Random boxes, their ends often on the exact bounds of a file or next to
  // them.
  std::uniform_int_distribution<int> cell(0, RA_CELLS - 1), row(0, RINGS - 1), how(0, 3);
  const auto ra_end = [&](double x) {
    switch (how(gen)) {
      case 0:
        return cell_bounds(cell(gen)).lo;
      case 1:
        return cell_bounds(cell(gen)).hi;
      case 2:
        return std::nextafter(cell_bounds(cell(gen)).lo, 0.0);
      default:
        return x;
    }
  };
  const auto dec_end = [&](double x) {
    switch (how(gen)) {
      case 0:
        return row_bounds(row(gen)).lo;
      case 1:
        return row_bounds(row(gen)).hi;
      default:
        return x;
    }
  };
  std::uniform_real_distribution<double> ra(0, 360), dec(-90, 90);
  for (int i = 0; i < 24; ++i) {
    double d0 = dec_end(dec(gen)), d1 = dec_end(dec(gen));
    if (d0 > d1) std::swap(d0, d1);
    check_box(Box{ra_end(ra(gen)), ra_end(ra(gen)), d0, d1}, gen);
  }
}

struct BoxCase {
  Box box;
  std::vector<TileRange> want;  // with coverage
};

TEST(Box, ExactAtQuembrantsBoundaries) {
  const double north0 = bounds_of(TileFile{false, 0, 0}).dec_min;  // about -4.45e-322
  const double last = std::nextafter(360.0, 0.0);
  const std::int64_t n0 = id_of(false, 0, 0), s0 = id_of(true, 0, 0);
  // clang-format off
  const BoxCase cases[] = {
      // 3.25 is the last value of the cell 3.00; the double above it is in 3.25.
      {{3.25, 3.25, 1, 1},                         {{n0 + 4 * 1440 + 12, n0 + 4 * 1440 + 13, false}}},
      {{std::nextafter(3.25, 4.0), 3.3, 1, 1},     {{n0 + 4 * 1440 + 13, n0 + 4 * 1440 + 14, false}}},
      {{3.0, 3.25, 0.0, 0.25},                     {{n0 + 12, n0 + 13, false}, {n0 + 1440 + 12, n0 + 1440 + 13, false}}},
      // 81.5 is in the band 81.25, north and south; -81.5 is the first value of S81.25.
      {{0, 0, 81.5, 81.5},                         {{id_of(false, 325, 0), id_of(false, 325, 0) + 1, false}}},
      {{0, 0, -81.5, -81.5},                       {{id_of(true, 325, 0), id_of(true, 325, 0) + 1, false}}},
      // N0.00 begins below zero: -4e-322 is north, the double below its start south.
      {{0, 0, -4e-322, -4e-322},                   {{n0, n0 + 1, false}}},
      {{0, 0, std::nextafter(north0, -1.0), north0}, {{s0, s0 + 1, false}, {n0, n0 + 1, false}}},
      {{0, 0, -0.0, 0.0},                          {{n0, n0 + 1, false}}},
      // The last double below 360 is in 359.75; RA_MAX 360 takes the cell whole.
      {{359.99999999999994, 359.99999999999994, 1, 1}, {{n0 + 4 * 1440 + 1439, n0 + 4 * 1440 + 1440, false}}},
      {{359.75, 360, 1, std::nextafter(1.25, 0.0)},                     {{n0 + 4 * 1440 + 1439, n0 + 4 * 1440 + 1440, true}}},
      {{359.75, last, 1, std::nextafter(1.25, 0.0)},                    {{n0 + 4 * 1440 + 1439, n0 + 4 * 1440 + 1440, true}}},
      {{359.75, std::nextafter(last, 0.0), 1, std::nextafter(1.25, 0.0)}, {{n0 + 4 * 1440 + 1439, n0 + 4 * 1440 + 1440, false}}},
      // Across 0: the cell 0.00 comes first in store order.
      {{359.9, 0.1, 1, 1},                         {{n0 + 4 * 1440, n0 + 4 * 1440 + 1, false}, {n0 + 4 * 1440 + 1439, n0 + 4 * 1440 + 1440, false}}},
      // Full: a cell whose both ends are in the box, in a row wholly in it.
      {{10.0, 10.5, 1.0, 1.5},                     {{n0 + 4 * 1440 + 40, n0 + 4 * 1440 + 42, true}, {n0 + 4 * 1440 + 42, n0 + 4 * 1440 + 43, false},
                                                    {n0 + 5 * 1440 + 40, n0 + 5 * 1440 + 42, true}, {n0 + 5 * 1440 + 42, n0 + 5 * 1440 + 43, false},
                                                    {n0 + 6 * 1440 + 40, n0 + 6 * 1440 + 43, false}}},
      // Polar files: full only for a whole turn.
      {{0, 10, 88.75, 90},                         {{polar_id(false, 355), polar_id(false, 355) + 2, false}}},
      {{0, 360, 88.75, 90},                        {{polar_id(false, 355), polar_id(false, 355) + 2, true}}},
      {{360, 360, 88.75, 90},                      {{polar_id(false, 355), polar_id(false, 355) + 2, true}}},
      // -89 is the last declination of S89 (88.99999999999999 is S88.75).
      {{0, 360, -90, -89},                         {{0, 1, true}}},
      {{0, 360, -90, -88.99999999999999},          {{0, 1, true}, {1, 2, false}}},
  };
  // clang-format on
  for (const BoxCase& c : cases) {
    std::vector<TileRange> out;
    ASSERT_EQ(box_tiles(c.box.ra_min, c.box.ra_max, c.box.dec_min, c.box.dec_max, out, true),
              RegionError::none);
    EXPECT_EQ(out, c.want) << c.box.ra_min << " " << c.box.ra_max << " " << c.box.dec_min << " "
                           << c.box.dec_max;
    // Without coverage, the same files, every range partial.
    std::vector<TileRange> plain;
    box_tiles(c.box.ra_min, c.box.ra_max, c.box.dec_min, c.box.dec_max, plain);
    std::vector<std::int64_t> a, b;
    for (const TileRange& t : out)
      for (std::int64_t id = t.first; id < t.end; ++id) a.push_back(id);
    for (const TileRange& t : plain) {
      EXPECT_FALSE(t.full);
      for (std::int64_t id = t.first; id < t.end; ++id) b.push_back(id);
    }
    EXPECT_EQ(a, b);
  }
}

TEST(Box, RefusedBoxes) {
  // clang-format off
  const struct { Box box; RegionError e; } cases[] = {
      {{NAN, 1, 0, 1},       RegionError::not_a_number},
      {{0, 1, 0, INFINITY},  RegionError::not_a_number},
      {{-1, 1, NAN, 1},      RegionError::not_a_number},   // a NaN before a range
      {{-0.1, 1, 0, 1},      RegionError::ra_outside},
      {{0, 360.00000000000006, 0, 1}, RegionError::ra_outside},
      {{0, 1, -90.1, 1},     RegionError::dec_outside},
      {{400, 1, -91, 1},     RegionError::ra_outside},     // right ascension first
      {{0, 1, 1, 0},         RegionError::dec_min_above_max},
      {{0, 1, 0, -0.0},      RegionError::none},           // -0 is not below 0
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<TileRange> out{{1, 2, false}};
    EXPECT_EQ(box_tiles(c.box.ra_min, c.box.ra_max, c.box.dec_min, c.box.dec_max, out), c.e)
        << c.box.ra_min << " " << c.box.ra_max << " " << c.box.dec_min << " " << c.box.dec_max;
    if (c.e != RegionError::none) {
      EXPECT_TRUE(out.empty());
    }
  }
  EXPECT_STREQ(region_error_text(RegionError::radius_outside), "radius outside [0, 180]");
  EXPECT_STREQ(region_error_text(RegionError::dec_min_above_max), "DEC_MIN above DEC_MAX");
}

// ---------------------------------------------------------------------------
// Cones

// Great-circle distance in degrees, by the haversine in long double: another
// formula than the library's, with more precision.
using LD = long double;
constexpr LD DEG = 3.14159265358979323846264338327950288L / 180;
LD distance(LD ra0, LD dec0, LD ra, LD dec) {
  const LD sd = std::sin((dec - dec0) * DEG / 2), sr = std::sin((ra - ra0) * DEG / 2);
  LD h = sd * sd + std::cos(dec0 * DEG) * std::cos(dec * DEG) * sr * sr;
  h = std::min<LD>(1, std::max<LD>(0, h));
  return 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)) / DEG;
}

// Nearest and farthest distance from a centre to the closed rectangle of a
// file (its edges: the next file's first values). On a meridian edge the
// distance has one minimum and one maximum per turn: a ternary search for
// each, with the ends; on a parallel it only grows with the gap in right
// ascension.
struct Reach {
  LD nearest, farthest;
};
Reach reach(LD ra0, LD dec0, std::int64_t id) {
  const int r = ring_of_id(id);
  const TileFile f = tile_of_id(id);
  const LD d0 = ring_start(r), d1 = ring_start(r + 1) > 90 ? 90 : ring_start(r + 1);
  const LD a0 = f.band >= BANDS ? 0 : ra_cell_start(f.ra_cell);
  const LD a1 = f.band >= BANDS ? 360 : ra_cell_start(f.ra_cell + 1);
  // Right-ascension gap to the centre, round the turn, and where it is least
  // and greatest in [a0, a1].
  const auto gap = [&](LD a) {
    LD g = std::fmod(std::fabs(a - ra0), 360);
    return g > 180 ? 360 - g : g;
  };
  const bool holds_centre = gap(ra0) == 0 && ((ra0 >= a0 && ra0 <= a1) || (ra0 + 360 <= a1));
  LD opposite = std::fmod(ra0 + 180, 360);
  const bool holds_opposite = opposite >= a0 && opposite <= a1;
  const LD near_ra = holds_centre ? ra0 : (gap(a0) < gap(a1) ? a0 : a1);
  const LD far_ra = holds_opposite ? opposite : (gap(a0) > gap(a1) ? a0 : a1);
  Reach out{distance(ra0, dec0, near_ra, d0), distance(ra0, dec0, far_ra, d0)};
  const auto take = [&](LD v) {
    out.nearest = std::min(out.nearest, v);
    out.farthest = std::max(out.farthest, v);
  };
  take(distance(ra0, dec0, near_ra, d1));
  take(distance(ra0, dec0, far_ra, d1));
  if (dec0 >= d0 && dec0 <= d1 && holds_centre) out.nearest = 0;
  for (const LD a : {a0, a1}) {
    for (const int sign : {1, -1}) {
      // Golden-section search for the least of sign * distance.
      const LD g = (std::sqrt(5.0L) - 1) / 2;
      const auto f = [&](LD d) { return sign * distance(ra0, dec0, a, d); };
      LD lo = d0, hi = d1, m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
      LD f1 = f(m1), f2 = f(m2);
      for (int i = 0; i < 60; ++i) {
        if (f1 < f2) {
          hi = m2, m2 = m1, f2 = f1, m1 = hi - g * (hi - lo), f1 = f(m1);
        } else {
          lo = m1, m1 = m2, f1 = f2, m2 = lo + g * (hi - lo), f2 = f(m2);
        }
      }
      take(distance(ra0, dec0, a, lo));
    }
  }
  return out;
}

struct Cone {
  double ra, dec, radius;
};

// Checks cone_tiles for one cone: every file holding a sampled position
// within the radius (Quembrant's file of it) is in the answer; the files at
// the ends of the ranges, and others at random, come within radius + 1e-9;
// full and partial agree with the farthest point of each.
void check_cone(const Cone& c, std::mt19937_64& gen) {
  std::vector<TileRange> out;
  ASSERT_EQ(cone_tiles(c.ra, c.dec, c.radius, out, true), RegionError::none);
  const std::vector<std::int8_t> marks = marks_of(out);
  const auto must_hold = [&](LD ra, LD dec) {
    ra = std::fmod(ra + 720, 360);
    const double a = static_cast<double>(ra), d = static_cast<double>(dec);
    if (!(a >= 0 && a < 360 && d >= -90 && d <= 90)) return;
    if (distance(c.ra, c.dec, a, d) > c.radius) return;
    const std::int64_t id = tile_id_of_degrees(a, d);
    ASSERT_GE(id, 0);
    ASSERT_NE(marks[static_cast<std::size_t>(id)], 0)
        << "cone " << c.ra << " " << c.dec << " " << c.radius << " misses " << a << " " << d;
  };
  // Points on the circle and just inside, by bearing; the centre.
  must_hold(c.ra, c.dec);
  const LD r = c.radius * DEG, d0 = c.dec * DEG;
  for (int i = 0; i < 2000; ++i) {
    const LD bearing = i * (2 * 3.14159265358979323846264338327950288L / 2000);
    for (const LD scale : {1.0L, 1.0L - 1e-12L, 0.5L}) {
      const LD rr = r * scale;
      const LD sd = std::sin(d0) * std::cos(rr) + std::cos(d0) * std::sin(rr) * std::cos(bearing);
      const LD dec = std::asin(std::max<LD>(-1, std::min<LD>(1, sd)));
      const LD dra = std::atan2(std::sin(bearing) * std::sin(rr) * std::cos(d0),
                                std::cos(rr) - std::sin(d0) * sd);
      must_hold(c.ra + dra / DEG, dec / DEG);
    }
  }
  // Corners and edge points of the files round each end of each range, and
  // of the rows next to the first and last.
  std::vector<std::int64_t> probes;
  for (const TileRange& t : out) {
    for (std::int64_t d = -2; d <= 2; ++d) {
      probes.push_back(t.first + d);
      probes.push_back(t.end - 1 + d);
    }
  }
  const int row_lo = ring_of_id(out.front().first), row_hi = ring_of_id(out.back().end - 1);
  for (const int row : {row_lo - 1, row_hi + 1}) {
    if (row < 0 || row >= RINGS) continue;
    for (int k = 0; k < ring_size(row); ++k) probes.push_back(ring_first_id(row) + k);
  }
  for (const std::int64_t id : probes) {
    if (id < 0 || id >= STORE_SIZE) continue;
    const TileBounds b = bounds_of(tile_of_id(id));
    for (const double a : {b.ra_min, b.ra_max, (b.ra_min + b.ra_max) / 2})
      for (const double d : {b.dec_min, b.dec_max, (b.dec_min + b.dec_max) / 2}) must_hold(a, d);
  }
  // Every returned file within radius + 1e-9, coverage within 1e-9.
  std::vector<std::int64_t> checked;
  std::uniform_int_distribution<std::size_t> pick(0, out.size() - 1);
  const bool all_ends = out.size() <= 200;
  for (std::size_t i = 0; i < (all_ends ? out.size() : 80); ++i) {
    const TileRange& t = out[all_ends ? i : pick(gen)];
    checked.push_back(t.first);
    checked.push_back(t.end - 1);
  }
  for (int i = 0; i < 100; ++i) {
    const TileRange& t = out[pick(gen)];
    checked.push_back(std::uniform_int_distribution<std::int64_t>(t.first, t.end - 1)(gen));
  }
  for (const std::int64_t id : checked) {
    const Reach rc = reach(c.ra, c.dec, id);
    const int mark = marks[static_cast<std::size_t>(id)];
    ASSERT_LE(rc.nearest, c.radius + 1e-9L)
        << "cone " << c.ra << " " << c.dec << " " << c.radius << " file " << id;
    if (mark == 2) {
      ASSERT_LE(rc.farthest, c.radius + 1e-9L)
          << "cone " << c.ra << " " << c.dec << " " << c.radius << " full file " << id;
    } else {
      ASSERT_GE(rc.farthest, c.radius - 1e-9L)
          << "cone " << c.ra << " " << c.dec << " " << c.radius << " partial file " << id;
    }
  }
}

TEST(Cone, AgreesWithSampledPositionsAndDistances) {
  std::mt19937_64 gen(5);
  // clang-format off
  const Cone cones[] = {
      {45, 45, 1},                 // the common case
      {0, 0, 1},                   // across 0, across the equator
      {359.99999999999994, -30, 2},
      {10.25, 45.25, 0},           // a point on a corner
      {3.25, 1.1, 0},              // 3.25, at a hair from the cells' edge
      {0, 90, 0},                  // the north pole
      {123, -90, 1.5},             // the south pole: whole rows
      {200, 88, 0.5},              // at the cap's edge
      {200, 89, 1.2},              // over the pole
      {17, 87.9, 3},               // over the pole from a band
      {100, -4e-322, 0.25},        // N0.00's first value
      {310, 60, 10},
      {90, 0, 90},                 // a hemisphere
      {0, 30, 91},
      {250, -70, 135},
      {45, 45, 179.9},
      {45, 45, 179.99999},         // all but a speck
      {10, 20, 1e-12},
  };
  // clang-format on
  for (const Cone& c : cones) check_cone(c, gen);
  std::uniform_real_distribution<double> ra(0, 360), dec(-90, 90), radius(0, 20);
  for (int i = 0; i < 6; ++i) check_cone(Cone{ra(gen), dec(gen), radius(gen)}, gen);
}

TEST(Cone, Tables) {
  const std::int64_t n0 = id_of(false, 0, 0);
  // clang-format off
  const struct { Cone cone; std::vector<TileRange> want; } cases[] = {
      // A radius of 0 on a corner: the four files that touch it.
      {{10.25, 45.25, 0}, {{id_of(false, 180, 40), id_of(false, 180, 42), false},
                           {id_of(false, 181, 40), id_of(false, 181, 42), false}}},
      // At a pole, radius 0: the polar file alone; 180: the whole store, full.
      {{0, 90, 0},        {{STORE_SIZE - 1, STORE_SIZE, false}}},
      {{0, -90, 0},       {{0, 1, false}}},
      {{77, 12, 180},     {{0, STORE_SIZE, true}}},
      // 360 is 0: across 0. A cone that reaches declination 0 touches
      // S0.00 as well (its upper edge is N0.00's first value).
      {{360, 0.12, 0.1},  {{n0, n0 + 1, false}, {n0 + 1439, n0 + 1440, false}}},
      {{360, 0.1, 0.1},   {{n0 - 1440, n0 - 1439, false}, {n0 - 1, n0 + 1, false}, {n0 + 1439, n0 + 1440, false}}},
      // A whole polar file inside the cone.
      {{0, 90, 1.3},      {{polar_id(false, 354), polar_id(false, 354) + 1, false},
                           {polar_id(false, 355), STORE_SIZE, true}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<TileRange> out;
    ASSERT_EQ(cone_tiles(c.cone.ra, c.cone.dec, c.cone.radius, out, true), RegionError::none);
    std::sort(out.begin(), out.end(),
              [](const TileRange& a, const TileRange& b) { return a.first < b.first; });
    EXPECT_EQ(out, c.want) << c.cone.ra << " " << c.cone.dec << " " << c.cone.radius;
  }
}

TEST(Cone, RefusedCones) {
  // clang-format off
  const struct { Cone cone; RegionError e; } cases[] = {
      {{NAN, 0, 1},        RegionError::not_a_number},
      {{0, 0, INFINITY},   RegionError::not_a_number},
      {{360.1, NAN, 1},    RegionError::not_a_number},
      {{-1e-300, 0, 1},    RegionError::ra_outside},
      {{0, 90.000000000000014, 1}, RegionError::dec_outside},
      {{0, 0, -0.5},       RegionError::radius_outside},
      {{0, 0, 180.00000000000003}, RegionError::radius_outside},
      {{360, -90, 180},    RegionError::none},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<TileRange> out{{1, 2, false}};
    EXPECT_EQ(cone_tiles(c.cone.ra, c.cone.dec, c.cone.radius, out), c.e)
        << c.cone.ra << " " << c.cone.dec << " " << c.cone.radius;
    if (c.e != RegionError::none) {
      EXPECT_TRUE(out.empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Margins

// Nearest distance between two files (degrees, long double): their
// declination gap when they share a right ascension, else the least over
// the corners of each of the nearest distance to the other.
LD file_distance(std::int64_t a, std::int64_t b) {
  const TileFile fa = tile_of_id(a), fb = tile_of_id(b);
  const int ra_ = ring_of_id(a), rb_ = ring_of_id(b);
  const int gap = ((fa.ra_cell - fb.ra_cell) % RA_CELLS + RA_CELLS) % RA_CELLS;
  if (fa.band >= BANDS || fb.band >= BANDS || gap <= 1 || gap == RA_CELLS - 1) {
    if (ra_ == rb_) return 0;
    const int lo = std::min(ra_, rb_), hi = std::max(ra_, rb_);
    return static_cast<LD>(ring_start(hi)) - ring_start(lo + 1) > 0
               ? static_cast<LD>(ring_start(hi)) - ring_start(lo + 1)
               : 0;
  }
  LD best = 360;
  for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    const int r = ring_of_id(x);
    const TileFile f = tile_of_id(x);
    for (const LD ra :
         {static_cast<LD>(ra_cell_start(f.ra_cell)), static_cast<LD>(ra_cell_start(f.ra_cell + 1))})
      for (const LD dec : {static_cast<LD>(ring_start(r)), std::min<LD>(90, ring_start(r + 1))})
        best = std::min(best, reach(ra, dec, y).nearest);
  }
  return best;
}

// Checks margin_tiles round the ends of its runs: the files at the ends
// within margin + 1e-9, the files just past them beyond the margin, and the
// rows past the first and the last beyond it.
void check_margin(const TileFile& f, double m) {
  std::vector<TileRange> out, near;
  ASSERT_EQ(margin_tiles(f, m, out), RegionError::none);
  const std::vector<std::int8_t> marks = marks_of(out);
  const std::int64_t own = tile_id(f);
  EXPECT_EQ(marks[static_cast<std::size_t>(own)], 0);
  neighbour_tiles(f, near);
  for (const TileRange& t : near)
    for (std::int64_t id = t.first; id < t.end; ++id)
      ASSERT_NE(marks[static_cast<std::size_t>(id)], 0) << "a neighbour is missing: " << id;
  const auto in_margin = [&](std::int64_t id) { return file_distance(own, id) <= m; };
  for (const TileRange& t : out) {
    for (const std::int64_t id : {t.first, t.end - 1}) {
      ASSERT_LE(file_distance(own, id), m + 1e-9L)
          << f.band << " " << f.ra_cell << " " << m << " " << id;
      for (const std::int64_t next : {id - 1, id + 1}) {
        if (next < 0 || next >= STORE_SIZE || next == own || ring_of_id(next) != ring_of_id(id))
          continue;
        if (marks[static_cast<std::size_t>(next)] == 0) {
          ASSERT_FALSE(in_margin(next))
              << f.band << " " << f.ra_cell << " " << m << " misses " << next;
        }
      }
    }
  }
  const int first = ring_of_id(out.front().first), last = ring_of_id(out.back().end - 1);
  for (const int r : {first - 1, last + 1}) {
    if (r < 0 || r >= RINGS || r == ring_of_id(own)) continue;
    const std::int64_t id =
        ring_first_id(r) + (ring_is_polar(r) || f.band >= BANDS ? 0 : f.ra_cell);
    ASSERT_FALSE(in_margin(id)) << f.band << " " << f.ra_cell << " " << m << " misses row " << r;
  }
}

TEST(Margin, RunsEndWhereTheMarginEnds) {
  // clang-format off
  const TileFile files[] = {
      {false, 182, 41},   // an ordinary file
      {false, 40, 0},     // at right ascension 0
      {true, 0, 1439},    // at the equator, before 360
      {false, 351, 7},    // next to the cap
      {false, 352, -1},   // polar
      {true, 356, -1},    // at the south pole
      {false, 340, 700},  // near the cap: wide in right ascension
  };
  // clang-format on
  for (const TileFile& f : files)
    for (const double m : {1e-6, 0.1, 0.25, 1.0, 3.0}) check_margin(f, m);
}

TEST(Margin, ZeroIsTheNeighboursAndErrors) {
  std::vector<TileRange> a, b;
  for (const TileFile& f :
       {TileFile{false, 40, 0}, TileFile{false, 352, -1}, TileFile{true, 0, 7}}) {
    ASSERT_EQ(margin_tiles(f, 0.0, a), RegionError::none);
    neighbour_tiles(f, b);
    EXPECT_EQ(a, b);
  }
  ASSERT_EQ(margin_tiles(TileFile{false, 10, 10}, 180, a), RegionError::none);
  const std::int64_t own = id_of(false, 10, 10);
  EXPECT_EQ(a, (std::vector<TileRange>{{0, own, false}, {own + 1, STORE_SIZE, false}}));
  // clang-format off
  const struct { double m; RegionError e; } cases[] = {
      {NAN, RegionError::not_a_number},
      {-INFINITY, RegionError::not_a_number},
      {-1e-300, RegionError::radius_outside},
      {180.5, RegionError::radius_outside},
  };
  // clang-format on
  for (const auto& c : cases) {
    a = {{1, 2, false}};
    EXPECT_EQ(margin_tiles(TileFile{false, 10, 10}, c.m, a), c.e) << c.m;
    EXPECT_TRUE(a.empty());
  }
}

// ---------------------------------------------------------------------------
// The caller's floating-point state

TEST(Regions, CallersFloatingPointStateIsKept) {
  // The answers in the library's own environment, then under others.
  const auto run = [](std::vector<std::vector<TileRange>>& got, std::vector<RegionError>& errs) {
    got.assign(9, {});
    errs.clear();
    errs.push_back(box_tiles(3.25, 10, -4e-322, 81.5, got[0], true));
    errs.push_back(box_tiles(NAN, 10, 0, 1, got[1]));
    errs.push_back(cone_tiles(45, 45, 1, got[2], true));
    errs.push_back(cone_tiles(1e308, 0, 1, got[3]));
    errs.push_back(cone_tiles(0, 89.9, 0.2, got[4], true));
    errs.push_back(margin_tiles(TileFile{false, 0, 0}, 0.5, got[5]));
    errs.push_back(margin_tiles(TileFile{false, 0, 0}, INFINITY, got[6]));
    neighbour_tiles(TileFile{false, 351, 7}, got[7]);
    errs.push_back(cone_tiles(0, -4e-322, 1e-300, got[8]));
  };
  std::vector<std::vector<TileRange>> want, got;
  std::vector<RegionError> want_errs, errs;
  run(want, want_errs);
  // clang-format off
  const unsigned ENVIRONMENTS[] = {
      0x1900,           // the console's: invalid, zero-divide, overflow trap
      0x1900 | 0x3F,    // the same with every flag already raised
      0x0080,           // every trap but the invalid operation's
      0x5F80,           // rounding upward, everything masked
      0x3F80,           // rounding toward zero
      0x9FC0,           // flush to zero and denormals are zero
  };
  // clang-format on
  for (const unsigned env : ENVIRONMENTS) {
    const unsigned after = under_mxcsr(env, [&] { run(got, errs); });
    EXPECT_EQ(after, env) << std::hex << env;
    EXPECT_EQ(got, want) << std::hex << env;
    EXPECT_EQ(errs, want_errs) << std::hex << env;
  }
}

// ---------------------------------------------------------------------------
// Neighbours

struct NeighbourCase {
  TileFile f;
  std::vector<TileRange> want;
};

TEST(Neighbours, Tables) {
  const auto cells = [](bool south, int band, int first, int end) {
    return TileRange{id_of(south, band, first), id_of(south, band, 0) + end, false};
  };
  const auto polar = [](bool south, int band) {
    return TileRange{polar_id(south, band), polar_id(south, band) + 1, false};
  };
  // clang-format off
  const NeighbourCase cases[] = {
      // An ordinary file: three below, two beside, three above.
      {{false, 182, 41}, {cells(false, 181, 40, 43), cells(false, 182, 40, 41), cells(false, 182, 42, 43),
                          cells(false, 183, 40, 43)}},
      // Across right ascension 0: 359.75 is next to 0.00 (the row's last
      // file and the next row's first are merged).
      {{false, 40, 0},   {cells(false, 39, 0, 2), cells(false, 39, 1439, 1440), cells(false, 40, 1, 2),
                          TileRange{id_of(false, 40, 1439), id_of(false, 41, 0) + 2, false},
                          cells(false, 41, 1439, 1440)}},
      {{false, 40, 1439}, {TileRange{id_of(false, 39, 0), id_of(false, 39, 0) + 1, false},
                           TileRange{id_of(false, 39, 1438), id_of(false, 40, 0) + 1, false},
                           cells(false, 40, 1438, 1439), TileRange{id_of(false, 41, 0), id_of(false, 41, 0) + 1, false},
                           cells(false, 41, 1438, 1440)}},
      // Across the equator, both ways.
      {{false, 0, 5},    {cells(true, 0, 4, 7), cells(false, 0, 4, 5), cells(false, 0, 6, 7), cells(false, 1, 4, 7)}},
      {{true, 0, 5},     {cells(true, 1, 4, 7), cells(true, 0, 4, 5), cells(true, 0, 6, 7), cells(false, 0, 4, 7)}},
      // The band 87.75 borders the polar file 88.00, north and south.
      {{false, 351, 7},  {cells(false, 350, 6, 9), cells(false, 351, 6, 7), cells(false, 351, 8, 9), polar(false, 352)}},
      {{true, 351, 7},   {polar(true, 352), cells(true, 351, 6, 7), cells(true, 351, 8, 9), cells(true, 350, 6, 9)}},
      // A polar file borders whole rows.
      {{false, 352, -1}, {cells(false, 351, 0, 1440), polar(false, 353)}},
      {{true, 352, -1},  {polar(true, 353), cells(true, 351, 0, 1440)}},
      {{false, 354, -1}, {polar(false, 353), polar(false, 355)}},
      {{false, 356, -1}, {polar(false, 355)}},
      {{true, 356, -1},  {polar(true, 355)}},
      {{true, 355, -1},  {TileRange{polar_id(true, 356), polar_id(true, 356) + 1, false}, polar(true, 354)}},
  };
  // clang-format on
  for (const NeighbourCase& c : cases) {
    std::vector<TileRange> out{{1, 2, true}};
    ASSERT_EQ(neighbour_tiles(c.f, out), RegionError::none);
    EXPECT_EQ(out, c.want) << c.f.south << " " << c.f.band << " " << c.f.ra_cell;
  }
}

// Two files are neighbours when their closed rectangles meet: the right
// ascension intervals of their cells (round the turn) and the declination
// intervals of their rows, each closed at the next file's first value.
bool rectangles_meet(const TileFile& f, const TileFile& g) {
  const int rf = ring_of_band(f.south, f.band), rg = ring_of_band(g.south, g.band);
  if (rf - rg > 1 || rg - rf > 1) return false;
  if (f.band >= BANDS || g.band >= BANDS) return true;
  const int d = ((f.ra_cell - g.ra_cell) % RA_CELLS + RA_CELLS) % RA_CELLS;
  return d <= 1 || d == RA_CELLS - 1;
}

// The first file of the rows R - 2 to R + 2 whose mark disagrees with the
// rectangles of F and it meeting, or -1. A function of its own: GCC 12 at -O2
// and above stops with an internal compiler error on the loops written
// inline in the test below.
[[gnu::noinline]] std::int64_t first_wrong_neighbour(const TileFile& f, int r,
                                                     const std::vector<std::int8_t>& marks) {
  for (int s = std::max(0, r - 2); s <= std::min(RINGS - 1, r + 2); ++s) {
    for (int j = 0; j < ring_size(s); ++j) {
      const std::int64_t g_id = ring_first_id(s) + j;
      const TileFile g = tile_of_id(g_id);
      const bool want = !(g == f) && rectangles_meet(f, g);
      if ((marks[static_cast<std::size_t>(g_id)] != 0) != want) return g_id;
    }
  }
  return -1;
}

TEST(Neighbours, SymmetricAndTouchingInRowsOfEveryKind) {
  // Rows at the poles, at the cap, at the equator and in between, every
  // file of each against every file of the rows next to it.
  const int rows[] = {0, 1, 4, 5, 6, 200, 355, 356, 357, 358, 707, 708, 709, 712, 713};
  std::vector<TileRange> out;
  for (const int r : rows) {
    for (int k = 0; k < ring_size(r); k += (ring_is_polar(r) ? 1 : 97)) {
      const TileFile f = tile_of_id(ring_first_id(r) + k);
      neighbour_tiles(f, out);
      ASSERT_EQ(first_wrong_neighbour(f, r, marks_of(out)), -1) << r << " " << k;
    }
  }
}

}  // namespace
