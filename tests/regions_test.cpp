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
  const TileBounds b = tile_bounds(TileFile{false, 0, k});
  return {b.ra_min, b.ra_max};
}
Interval row_bounds(int r) {
  const TileBounds b = tile_bounds(tile_of_id(row_first_id(r)));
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
  std::vector<int> cell_state(RA_CELLS + 1), row_state(ROWS);
  for (int k = 0; k < RA_CELLS; ++k) cell_state[k] = state(parts, cell_bounds(k));
  cell_state[RA_CELLS] = state(parts, Interval{0.0, std::nextafter(360.0, 0.0)});
  for (int r = 0; r < ROWS; ++r) row_state[r] = state(dec, row_bounds(r));
  for (int r = 0; r < ROWS; ++r) {
    for (int k = 0; k < row_size(r); ++k) {
      const int c = cell_state[row_is_polar(r) ? RA_CELLS : k];
      const int want = std::min(c, row_state[r]);
      const std::int64_t id = row_first_id(r) + k;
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
  std::uniform_int_distribution<int> cell(0, RA_CELLS - 1), row(0, ROWS - 1), how(0, 3);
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
  const double north0 = tile_bounds(TileFile{false, 0, 0}).dec_min;  // about -4.45e-322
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
      // No file of the store: nothing.
      {{false, 352, 3},  {}},
      {{false, 10, 1440}, {}},
  };
  // clang-format on
  for (const NeighbourCase& c : cases) {
    std::vector<TileRange> out{{1, 2, true}};
    neighbour_tiles(c.f, out);
    EXPECT_EQ(out, c.want) << c.f.south << " " << c.f.band << " " << c.f.ra_cell;
  }
}

// Two files are neighbours when their closed rectangles meet: the right
// ascension intervals of their cells (round the turn) and the declination
// intervals of their rows, each closed at the next file's first value.
bool rectangles_meet(const TileFile& f, const TileFile& g) {
  const int rf = row_of_band(f.south, f.band), rg = row_of_band(g.south, g.band);
  if (rf - rg > 1 || rg - rf > 1) return false;
  if (f.band >= BANDS || g.band >= BANDS) return true;
  const int d = ((f.ra_cell - g.ra_cell) % RA_CELLS + RA_CELLS) % RA_CELLS;
  return d <= 1 || d == RA_CELLS - 1;
}

TEST(Neighbours, SymmetricAndTouchingInRowsOfEveryKind) {
  // Rows at the poles, at the cap, at the equator and in between, every
  // file of each against every file of the rows next to it.
  const int rows[] = {0, 1, 4, 5, 6, 200, 355, 356, 357, 358, 707, 708, 709, 712, 713};
  std::vector<TileRange> out;
  for (const int r : rows) {
    for (int k = 0; k < row_size(r); k += (row_is_polar(r) ? 1 : 97)) {
      const TileFile f = tile_of_id(row_first_id(r) + k);
      neighbour_tiles(f, out);
      const std::vector<std::int8_t> marks = marks_of(out);
      for (int s = std::max(0, r - 2); s <= std::min(ROWS - 1, r + 2); ++s) {
        for (int j = 0; j < row_size(s); ++j) {
          const std::int64_t g_id = row_first_id(s) + j;
          const TileFile g = tile_of_id(g_id);
          const bool want = !(g == f) && rectangles_meet(f, g);
          ASSERT_EQ(marks[static_cast<std::size_t>(g_id)] != 0, want)
              << r << " " << k << " " << g_id;
        }
      }
    }
  }
}

}  // namespace
