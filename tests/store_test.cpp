// The store as a whole: every file, its id, its path and its exact bounds,
// checked against Quembrant itself.
#include "tiles/store.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "caller_mxcsr.h"
#include "tiles/bounds.h"
#include "tiles/cells.h"
#include "tiles/quembrant.h"
#include "tiles/regions.h"
#include "tiles/tile_path.h"

namespace {

using namespace tiles;

// The bounds of a file of the store.
TileBounds bounds_of(const TileFile& f) {
  TileBounds b{};
  EXPECT_EQ(tile_bounds(f, b), RegionError::none);
  return b;
}

// Degrees to radians as the console does it: divide by 180 first, then pi.
double rad(double degrees) { return degrees / 180.0 * 3.141592653589793; }
std::string path_at(double ra, double dec) { return Quembrant(rad(ra), rad(dec)); }

TEST(Store, EveryFileRoundTripsThroughIdAndPath) {
  std::int64_t files = 0;
  for (std::int64_t id = 0; id < STORE_SIZE; ++id) {
    const TileFile f = tile_of_id(id);
    ASSERT_TRUE(is_store_file(f)) << id;
    ASSERT_EQ(tile_id(f), id);
    const std::string p = tile_path(f);
    const PathReading back = read_tile_path(p);
    ASSERT_EQ(back.error, PathError::none) << p;
    ASSERT_EQ(back.file, f) << p;
    ++files;
  }
  EXPECT_EQ(files, 1'013'770);
}

// For every file: the four corners of its bounds give its path (so the
// file exists, as Quembrant names it), and the next double outward on each
// side gives another path, or leaves [0, 360) x [-90, 90]. With the cells
// monotone, this is the whole partition of the store.
TEST(Store, BoundsAreExactForEveryFile) {
  for (std::int64_t id = 0; id < STORE_SIZE; ++id) {
    const TileFile f = tile_of_id(id);
    const TileBounds b = bounds_of(f);
    const std::string p = tile_path(f);
    ASSERT_EQ(path_at(b.ra_min, b.dec_min), p) << id;
    ASSERT_EQ(path_at(b.ra_max, b.dec_max), p) << id;
    if (f.ra_cell == 0 || f.band >= BANDS) {
      ASSERT_EQ(b.ra_min, 0.0);
    } else {
      ASSERT_NE(path_at(double_below(b.ra_min), b.dec_min), p) << id;
    }
    if (f.ra_cell == RA_CELLS - 1 || f.band >= BANDS) {
      ASSERT_EQ(b.ra_max, std::nextafter(360.0, 0.0));
    } else {
      ASSERT_NE(path_at(double_above(b.ra_max), b.dec_max), p) << id;
    }
    const int row = ring_of_band(f.south, f.band);
    if (row == 0) {
      ASSERT_EQ(b.dec_min, -90.0);
    } else {
      ASSERT_NE(path_at(b.ra_min, double_below(b.dec_min)), p) << id;
    }
    if (row == RINGS - 1) {
      ASSERT_EQ(b.dec_max, 90.0);
    } else {
      ASSERT_NE(path_at(b.ra_max, double_above(b.dec_max)), p) << id;
    }
  }
}

// clang-format off
struct BoundCase { double ra, dec; const char* path; double ra_min, dec_min; };
constexpr BoundCase QUIRKS[] = {
    // 3.25 is a hair short of cell 3.25: the cell 3.00 holds it.
    {3.25,  0,     R"(G:\MOLVARD\N0.00\3.00N0.00.RADX)",    3.0,  0},
    // 81.5 belongs to 81.25, north and south.
    {0,     81.5,  R"(G:\MOLVARD\N81.25\0.00N81.25.RADX)",  0,    81.25},
    {0,    -81.5,  R"(G:\MOLVARD\S81.25\0.00S81.25.RADX)",  0,   -81.5},
    // The last double below 360 is still in 359.75.
    {359.99999999999994, 0, R"(G:\MOLVARD\N0.00\359.75N0.00.RADX)", 359.75, 0},
};
// clang-format on

TEST(Store, QuirkCellsHoldTheirQuarterValues) {
  for (const BoundCase& c : QUIRKS) {
    const std::int64_t id = tile_id_of_degrees(c.ra, c.dec);
    ASSERT_GE(id, 0);
    EXPECT_EQ(tile_path(tile_of_id(id)), c.path) << c.ra << " " << c.dec;
    EXPECT_EQ(path_at(c.ra, c.dec), c.path);
    const TileBounds b = bounds_of(tile_of_id(id));
    EXPECT_LE(b.ra_min, c.ra);
    EXPECT_LE(b.dec_min, c.dec);
    EXPECT_GE(b.ra_max, c.ra);
    EXPECT_GE(b.dec_max, c.dec);
  }
  // The cell 3.00 ends at 3.25 exactly: the double above it is in 3.25. And
  // N0.00 begins below zero, at the last negative declination whose radians
  // are -0.
  const TileBounds cell3 = bounds_of(tile_of_id(tile_id_of_degrees(3.0, 10)));
  EXPECT_EQ(cell3.ra_max, 3.25);
  EXPECT_EQ(ra_cell_start(13), double_above(3.25));
  const TileBounds north0 = bounds_of(TileFile{false, 0, 0});
  EXPECT_LT(north0.dec_min, 0.0);
  EXPECT_GT(north0.dec_min, -4.5e-322);
  EXPECT_EQ(rad(north0.dec_min), 0.0);
  EXPECT_NE(rad(double_below(north0.dec_min)), 0.0);
}

TEST(Store, RandomPositionsGetTheFileOfTheirPath) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> ra(0.0, 360.0), dec(-90.0, 90.0);
  for (int i = 0; i < 200'000; ++i) {
    const double a = ra(gen), d = dec(gen);
    const std::int64_t id = tile_id_of_degrees(a, d);
    ASSERT_GE(id, 0);
    ASSERT_EQ(tile_path(tile_of_id(id)), path_at(a, d)) << a << " " << d;
    ASSERT_EQ(ring_of_degrees(d), ring_of_band(tile_of_id(id).south, tile_of_id(id).band));
  }
}

// clang-format off
struct IdCase { double ra, dec; std::int64_t id; };
constexpr IdCase IDS[] = {
    // Store order: S89 first, N89 last; the ordinary rows from S87.75.
    {0,     -90,   0},
    {0,     -88,   4},
    {0,     -87.9, 5},
    {359.9, -87.9, 5 + 1439},
    {0,      0,    5 + 352 * 1440},
    {0,     -0.0,  5 + 352 * 1440},
    {0,      90,   1'013'769},
    // Outside the store: a right ascension outside [0, 360), a declination
    // outside [-90, 90].
    {360,    0,    NOT_IN_STORE},
    {-0.1,   0,    NOT_IN_STORE},
    {0,      90.5, NOT_IN_STORE},
    {0,    -91,    NOT_IN_STORE},
    // Where Quembrant would trap.
    {NAN,    0,    INVALID_POSITION},
    {0,      NAN,  INVALID_POSITION},
    {INFINITY, 0,  INVALID_POSITION},
    {1e308,  0,    INVALID_POSITION},
    {2.4e18, 0,    INVALID_POSITION},
};
// clang-format on

TEST(Store, TileIdsOfPositions) {
  for (const IdCase& c : IDS)
    EXPECT_EQ(tile_id_of_degrees(c.ra, c.dec), c.id) << c.ra << " " << c.dec;
}

// Texts that are no path of the store, and why.
struct BadPath {
  const char* path;
  PathError error;
};

// clang-format off
constexpr BadPath BAD_PATHS[] = {
    {R"(G:\MOLVARD\N45.50\10.25N45.5.RADX)",   PathError::band_not_repeated},   // decimals cut
    {R"(G:\MOLVARD\N45.50\10.25S45.50.RADX)",  PathError::band_not_repeated},   // hemisphere differs
    {R"(G:\MOLVARD\N45.50\10.25N45.75.RADX)",  PathError::band_not_repeated},   // band differs
    {R"(G:\MOLVARD\N45.50\010.25N45.50.RADX)", PathError::ra_text},             // leading zero
    {R"(G:\MOLVARD\N45.50\10.30N45.50.RADX)",  PathError::ra_text},             // not a quarter
    {R"(G:\MOLVARD\N45.50\360.00N45.50.RADX)", PathError::ra_outside},          // past the last cell
    {R"(G:\MOLVARD\N45.50\999.75N45.50.RADX)", PathError::ra_outside},
    {R"(G:\MOLVARD\N88.00\1.00N88.00.RADX)",   PathError::band_outside},        // band in the cap
    {R"(G:\MOLVARD\S90.00\1.00S90.00.RADX)",   PathError::band_outside},
    {R"(G:\MOLVARD\N045.50\1.00N045.50.RADX)", PathError::band_text},
    {R"(G:\MOLVARD\X45.50\10.25X45.50.RADX)",  PathError::wrong_directory},
    {R"(G:\MOLVARD\N45.50)",                    PathError::no_band_separator},
    {R"(G:\MOLVARD\N45.50/10.25N45.50.RADX)",   PathError::no_band_separator},  // other separator
    {R"(G:\MOLVARD\N45.50\10.25N45.50.radx)",  PathError::not_radx},            // extension case
    {R"(G:\MOLVARD\N45.50\10.25N45.50.RADX )", PathError::not_radx},            // trailing byte
    {R"(G:\MOLVARD\poles\N87.75.RADX)",        PathError::polar_band_outside},  // not a polar band
    {R"(G:\MOLVARD\poles\N89.00.RADX)",        PathError::polar_band_outside},  // the top file is "89"
    {R"(G:\MOLVARD\poles\S8988.75.RADX)",      PathError::polar_band_text},     // "89" glued to a polar band
    {R"(G:\MOLVARD\poles\N89)",                PathError::polar_band_text},
    {R"(G:\MOLVARD\poles\E89.RADX)",           PathError::polar_hemisphere},
    {R"(G:\MOLVARD\polesN89.RADX)",             PathError::no_polar_separator},
    {R"(G:\MOLVARD\poles\N88.25.RADXX)",       PathError::not_radx},
    {R"(G:\MOLVARDX\N45.50\10.25N45.50.RADX)", PathError::wrong_root},          // other root
    {R"(G:\MOLVARD)",                            PathError::wrong_root},
    {"",                                          PathError::wrong_root},
};
// clang-format on

TEST(TilePaths, OnlyExactPathsOfTheStoreRead) {
  for (const BadPath& c : BAD_PATHS) {
    const PathReading r = read_tile_path(c.path);
    EXPECT_EQ(r.error, c.error) << c.path << ": " << path_error_text(r.error);
    EXPECT_EQ(r.file, NO_FILE) << c.path;
  }
}

// The texts callers print after a path, and which errors are paths of the
// right form whose cell lies outside the store.
TEST(TilePaths, ErrorTextsAndOutsideTheStore) {
  // clang-format off
  const struct { PathError e; const char* text; bool outside; } cases[] = {
      {PathError::wrong_root,         "does not begin with the root of the store and a separator", false},
      {PathError::wrong_directory,    "the directory is not poles nor a band N... or S...", false},
      {PathError::band_text,          "the directory is not a band 0.00 to 87.75", false},
      {PathError::band_outside,       "the directory is not a band 0.00 to 87.75", true},
      {PathError::no_band_separator,  "the band directory is not followed by a separator", false},
      {PathError::ra_text,            "the file name does not begin with a right ascension 0.00 to 359.75", false},
      {PathError::ra_outside,         "the file name does not begin with a right ascension 0.00 to 359.75", true},
      {PathError::band_not_repeated,  "the file name does not repeat the hemisphere and band of its directory", false},
      {PathError::not_radx,           "the file name does not end in .RADX", false},
      {PathError::no_polar_separator, "\"poles\" is not followed by a separator", false},
      {PathError::polar_hemisphere,   "a polar file name begins with N or S", false},
      {PathError::polar_band_text,    "a polar file is N or S and 88.00, 88.25, 88.50, 88.75 or 89", false},
      {PathError::polar_band_outside, "a polar file is N or S and 88.00, 88.25, 88.50, 88.75 or 89", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_STREQ(path_error_text(c.e), c.text);
    EXPECT_EQ(path_outside_store(c.e), c.outside) << c.text;
  }
}

// Every entry point that takes a file or a tile id refuses one that is not
// in the store, and reads nothing out of its tables for it.
TEST(Store, FilesAndIdsOutsideTheStoreAreErrors) {
  // clang-format off
  const TileFile files[] = {
      NO_FILE,
      {false, 352, 3},           // a polar band with a cell
      {true, TOP_BAND, 0},
      {false, 10, -1},           // an ordinary band without one
      {false, 10, RA_CELLS},
      {true, 0, -2},
      {false, TOP_BAND + 1, -1}, // past the top file
      {true, -1, 5},
      {false, std::numeric_limits<int>::min(), 0},
      {true, 3, std::numeric_limits<int>::max()},
  };
  const std::int64_t ids[] = {
      -1, -2, STORE_SIZE, STORE_SIZE + 1,
      std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
  };
  // clang-format on
  const auto refused = [](const TileFile& f) {
    EXPECT_FALSE(is_store_file(f));
    EXPECT_EQ(tile_id(f), NOT_IN_STORE);
    TileBounds b{1, 2, 3, 4};
    EXPECT_EQ(tile_bounds(f, b), RegionError::not_a_file);
    EXPECT_EQ(b.ra_min, 1);  // left as it was
    EXPECT_EQ(b.dec_max, 4);
    char path[TILE_PATH_EXTRA + 16];
    std::memset(path, '#', sizeof path);
    EXPECT_EQ(write_tile_path(f, StoreLayout{}, path), 0u);
    EXPECT_EQ(path[0], '#');  // nothing written
    EXPECT_EQ(tile_path(f), "");
    EXPECT_EQ(tile_path(f, StoreLayout{"/srv/molvard", '/'}), "");
    std::vector<TileRange> out{{1, 2, false}};
    EXPECT_EQ(neighbour_tiles(f, out), RegionError::not_a_file);
    EXPECT_TRUE(out.empty());
    for (const double margin : {0.0, 0.5, 180.0}) {
      out = {{1, 2, false}};
      EXPECT_EQ(margin_tiles(f, margin, out), RegionError::not_a_file) << margin;
      EXPECT_TRUE(out.empty());
    }
    // A margin that is itself wrong is told first.
    EXPECT_EQ(margin_tiles(f, NAN, out), RegionError::not_a_number);
  };
  for (const TileFile& f : files) {
    SCOPED_TRACE(testing::Message() << f.south << " " << f.band << " " << f.ra_cell);
    refused(f);
  }
  for (const std::int64_t id : ids) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(is_store_id(id));
    EXPECT_EQ(tile_of_id(id), NO_FILE);
    refused(tile_of_id(id));
  }
  // Cells and rows past the tables' ends.
  for (const int k : {-1, RA_CELLS + 1, std::numeric_limits<int>::min()})
    EXPECT_TRUE(std::isnan(ra_cell_start(k))) << k;
  for (const int r : {-1, RINGS + 1, std::numeric_limits<int>::max()})
    EXPECT_TRUE(std::isnan(ring_start(r))) << r;
  // The first and last files and table ends are in.
  for (const std::int64_t id : {std::int64_t{0}, STORE_SIZE - 1}) {
    EXPECT_TRUE(is_store_id(id));
    EXPECT_EQ(tile_id(tile_of_id(id)), id);
  }
  EXPECT_EQ(ra_cell_start(RA_CELLS), 360.0);
  EXPECT_EQ(ring_start(0), -90.0);
}

TEST(TilePaths, OtherRootAndSeparator) {
  const StoreLayout srv{"/srv/molvard", '/'};
  const TileFile f{true, 182, 41};
  EXPECT_EQ(tile_path(f, srv), "/srv/molvard/S45.50/10.25S45.50.RADX");
  EXPECT_EQ(read_tile_path("/srv/molvard/S45.50/10.25S45.50.RADX", srv).file, f);
  EXPECT_EQ(tile_path(TileFile{false, TOP_BAND, -1}, srv), "/srv/molvard/poles/N89.RADX");
  EXPECT_EQ(read_tile_path(R"(G:\MOLVARD\S45.50\10.25S45.50.RADX)", srv).error,
            PathError::wrong_root);
}

}  // namespace

namespace {

TEST(Store, CallersFloatingPointStateIsKept) {
  // clang-format off
  const unsigned ENVIRONMENTS[] = {
      0x1900,           // the console's: invalid, zero-divide, overflow trap
      0x1900 | 0x20,    // the same with the inexact flag already raised
      0x5F80,           // rounding upward, everything masked
      0x9FC0,           // flush to zero and denormals are zero
  };
  // clang-format on
  for (const unsigned env : ENVIRONMENTS) {
    std::int64_t ids[4] = {};
    tiles::TileBounds b{};
    int row = 0;
    const unsigned after = under_mxcsr(env, [&] {
      ids[0] = tiles::tile_id_of_degrees(NAN, 0);
      ids[1] = tiles::tile_id_of_degrees(1e308, 1e308);
      ids[2] = tiles::tile_id_of_degrees(3.25, -81.5);
      ids[3] = tiles::tile_id_of_degrees(0, -4e-322);
      tiles::tile_bounds(tiles::TileFile{false, 0, 0}, b);
      row = tiles::ring_of_degrees(-4e-322);
    });
    EXPECT_EQ(after, env) << std::hex << env;
    // The answers do not depend on the caller's rounding or flushing.
    EXPECT_EQ(ids[0], tiles::INVALID_POSITION);
    EXPECT_EQ(ids[1], tiles::INVALID_POSITION);
    EXPECT_EQ(ids[2], tile_id_of_degrees(3.25, -81.5));
    EXPECT_EQ(ids[3], tiles::tile_id(tiles::TileFile{false, 0, 0}));
    EXPECT_EQ(tiles::tile_path(tiles::tile_of_id(ids[2])), path_at(3.25, -81.5));
    EXPECT_LT(b.dec_min, 0.0);
    EXPECT_EQ(row, tiles::RINGS / 2);
  }
}

}  // namespace
