// The matching kernel against a brute-force reference: every pair of a
// left and a store catalogue, separations in long double by the haversine
// formula. The store rows go to the files Quembrant names for them; the
// left rows of each file are matched against that file and the files within
// the radius of it, as a cross-match over a store does.
#include "engine/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "caller_mxcsr.h"
#include "reference_separation.h"
#include "tiles/cells.h"
#include "tiles/regions.h"
#include "tiles/separation.h"
#include "tiles/store.h"

namespace {

using engine::MatchFile;
using engine::MatchFound;

constexpr double ARCSEC = 1.0 / 3600.0;
// Separations may differ from the reference by this much (the issue's
// bound is 1e-6 arcseconds; the kernel is far better).
constexpr double TOLERANCE_DEG = 1e-7 * ARCSEC;

// ---------------------------------------------------------------------------
// Catalogues

// Positions scattered within SPREAD degrees of a centre (right ascension
// wrapped into [0, 360), declination folded back into [-90, 90]).
void scatter(std::vector<Position>& out, Position c, double spread, int n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> u(-spread, spread);
  for (int i = 0; i < n; ++i) {
    double dec = c.dec + u(gen);
    if (dec > 90.0) dec = 180.0 - dec;
    if (dec < -90.0) dec = -180.0 - dec;
    const double cosd = std::max(std::cos(dec * std::numbers::pi / 180.0), 1e-3);
    double ra = std::fmod(c.ra + u(gen) / cosd, 360.0);
    if (ra < 0.0) ra += 360.0;
    if (ra >= 360.0) ra = 0.0;
    out.push_back({ra, dec});
  }
}

// The places the issue names: file edges and corners, right ascension 0
// and the last double below 360, the equator, the edges of the polar files
// (88 and 89 degrees) and the poles.
const Position CENTRES[] = {
    {10.25, 45.5},  {0.0, 20.0},    {std::nextafter(360.0, 0.0), -30.0},
    {0.0, 0.0},     {180.0, 88.0},  {300.0, -89.0},
    {45.0, 90.0},   {200.0, -90.0}, {359.9999999, 87.75},
    {123.0, -87.8}, {3.25, 10.0},   {0.0, 89.99999},
};

// A store catalogue and its files: the rows of each file in catalogue
// order, the files in store order.
struct Store {
  std::vector<Position> rows;
  std::vector<std::int64_t> ids;                    // of the files, ascending
  std::vector<std::vector<std::size_t>> file_rows;  // catalogue rows of each file
  std::vector<MatchFile> files;
  std::vector<std::vector<double>> file_ra, file_dec;  // the rows of each file as they are
  std::map<std::int64_t, std::size_t> file_of_id;
};

Store make_store(std::vector<Position> rows) {
  Store s;
  s.rows = std::move(rows);
  std::map<std::int64_t, std::vector<std::size_t>> by_id;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const std::int64_t id = tiles::tile_id_of_degrees(s.rows[i].ra, s.rows[i].dec);
    EXPECT_GE(id, 0) << s.rows[i].ra << " " << s.rows[i].dec;
    by_id[id].push_back(i);
  }
  for (auto& [id, members] : by_id) {
    std::vector<double> ra, dec;
    for (const std::size_t i : members) {
      ra.push_back(s.rows[i].ra);
      dec.push_back(s.rows[i].dec);
    }
    s.file_of_id[id] = s.ids.size();
    s.ids.push_back(id);
    s.file_rows.push_back(members);
    s.files.push_back(engine::match_file(ra, dec));
    s.file_ra.push_back(ra);
    s.file_dec.push_back(dec);
  }
  return s;
}

// A found pair as catalogue rows: the left row, the store row, and the
// separation.
struct Pair {
  std::size_t left, store;
  double sep;
};

// The kernel over the store as a cross-match uses it: the left rows of each
// file, against that file and the files within the radius of it, organised
// or (ROWS) as they are. Pairs in left order.
std::vector<Pair> kernel_pairs(const Store& s, const std::vector<Position>& left, double radius,
                               bool all, bool rows_as_they_are = false) {
  std::map<std::int64_t, std::vector<std::size_t>> by_id;
  for (std::size_t i = 0; i < left.size(); ++i)
    by_id[tiles::tile_id_of_degrees(left[i].ra, left[i].dec)].push_back(i);
  std::vector<Pair> pairs;
  std::vector<tiles::TileRange> margin;
  for (const auto& [id, members] : by_id) {
    EXPECT_GE(id, 0);
    if (id < 0) continue;
    EXPECT_EQ(tiles::margin_tiles(tiles::tile_of_id(id), radius, margin), tiles::RegionError::none);
    std::vector<std::int64_t> wanted{id};
    for (const tiles::TileRange& t : margin)
      for (std::int64_t j = t.first; j < t.end; ++j) wanted.push_back(j);
    std::sort(wanted.begin(), wanted.end());
    std::vector<const MatchFile*> files;
    std::vector<engine::MatchRows> file_rows;
    std::vector<std::size_t> file_index;
    for (const std::int64_t j : wanted) {
      const auto f = s.file_of_id.find(j);
      if (f == s.file_of_id.end()) continue;
      files.push_back(&s.files[f->second]);
      file_rows.push_back({s.file_ra[f->second], s.file_dec[f->second]});
      file_index.push_back(f->second);
    }
    std::vector<double> ra, dec;
    for (const std::size_t i : members) {
      ra.push_back(left[i].ra);
      dec.push_back(left[i].dec);
    }
    std::vector<MatchFound> out;
    bool ok = false;
    if (rows_as_they_are) {
      ok = all ? engine::match_rows_all(file_rows, ra, dec, radius, out)
               : engine::match_rows_nearest(file_rows, ra, dec, radius, out);
    } else {
      ok = all ? engine::match_all(files, ra, dec, radius, out)
               : engine::match_nearest(files, ra, dec, radius, out);
    }
    EXPECT_TRUE(ok);
    for (const MatchFound& m : out) {
      EXPECT_LT(m.file, files.size());
      const std::vector<std::size_t>& rows = s.file_rows[file_index[m.file]];
      EXPECT_LT(m.row, rows.size());
      pairs.push_back({members[m.left], rows[m.row], m.separation_deg});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.left < b.left; });
  return pairs;
}

// Store order of catalogue rows: file, then row in the file.
std::vector<std::size_t> store_ranks(const Store& s) {
  std::vector<std::size_t> rank(s.rows.size());
  std::size_t k = 0;
  for (const auto& members : s.file_rows)
    for (const std::size_t i : members) rank[i] = k++;
  return rank;
}

// The same pairs in the same order, separations bit for bit.
void expect_same_pairs(const std::vector<Pair>& got, const std::vector<Pair>& want,
                       const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].left, want[k].left) << what << " pair " << k;
    EXPECT_EQ(got[k].store, want[k].store) << what << " pair " << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].sep), std::bit_cast<std::uint64_t>(want[k].sep))
        << what << " pair " << k;
  }
}

// Checks nearest and all against every pair of the two catalogues, and the
// search of the files as they are against that of the files organised.
void check_against_reference(const Store& s, const std::vector<Position>& left, double radius) {
  const std::vector<std::size_t> rank = store_ranks(s);
  const std::vector<Pair> nearest = kernel_pairs(s, left, radius, false);
  const std::vector<Pair> all = kernel_pairs(s, left, radius, true);
  expect_same_pairs(kernel_pairs(s, left, radius, false, true), nearest,
                    "nearest, rows as they are");
  expect_same_pairs(kernel_pairs(s, left, radius, true, true), all, "all, rows as they are");
  EXPECT_FALSE(nearest.empty()) << "a case with nothing to find";
  std::size_t n = 0, a = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "left " << i << " (" << left[i].ra << ", " << left[i].dec
                                    << ") radius " << radius / ARCSEC << " arcsec");
    std::vector<long double> ref(s.rows.size());
    long double best = INFINITY;
    for (std::size_t j = 0; j < s.rows.size(); ++j) {
      ref[j] = reference_deg(left[i], s.rows[j]);
      best = std::min(best, ref[j]);
    }
    // Nearest: a match exactly when some row is within the radius (pairs
    // within the tolerance of it may go either way); the row is one of
    // the nearest, and the first of them in store order unless another is
    // a hair nearer.
    const bool must = best <= radius - TOLERANCE_DEG;
    const bool may = best <= radius + TOLERANCE_DEG;
    const bool got = n < nearest.size() && nearest[n].left == i;
    if (must) {
      EXPECT_TRUE(got) << "missed: nearest at " << (double)(best / ARCSEC) << " arcsec";
    }
    if (!may) {
      EXPECT_FALSE(got) << "a match beyond the radius";
    }
    if (got) {
      const Pair& p = nearest[n++];
      EXPECT_NEAR(p.sep, (double)ref[p.store], TOLERANCE_DEG);
      EXPECT_LE(ref[p.store], best + TOLERANCE_DEG) << "not the nearest";
      EXPECT_LE(p.sep, radius);
      for (std::size_t j = 0; j < s.rows.size(); ++j)
        if (rank[j] < rank[p.store] && ref[j] == ref[p.store])
          ADD_FAILURE() << "row " << j << " at the same separation comes first in store order";
    }
    // All: every row within the radius, none beyond, nearest first, equal
    // separations in store order, the first the nearest's row.
    std::vector<char> seen(s.rows.size(), 0);
    const std::size_t first = a;
    for (; a < all.size() && all[a].left == i; ++a) {
      const Pair& p = all[a];
      EXPECT_FALSE(seen[p.store]) << "row " << p.store << " twice";
      seen[p.store] = 1;
      EXPECT_LE(p.sep, radius);
      EXPECT_LE(ref[p.store], radius + TOLERANCE_DEG);
      EXPECT_NEAR(p.sep, (double)ref[p.store], TOLERANCE_DEG);
      if (a > first) {
        const Pair& q = all[a - 1];
        EXPECT_TRUE(q.sep < p.sep || (q.sep == p.sep && rank[q.store] < rank[p.store]))
            << "out of order: rows " << q.store << ", " << p.store;
      }
    }
    if (got) {
      EXPECT_LT(first, a);
      if (first < a) {
        EXPECT_EQ(all[first].store, nearest[n - 1].store);
      }
    }
    for (std::size_t j = 0; j < s.rows.size(); ++j) {
      if (ref[j] <= radius - TOLERANCE_DEG) {
        EXPECT_TRUE(seen[j]) << "missed row " << j;
      }
    }
  }
  EXPECT_EQ(n, nearest.size()) << "matches out of left order";
  EXPECT_EQ(a, all.size()) << "pairs out of left order";
}

// Two catalogues round the centres: store rows and left rows in the same
// small fields, some left rows copies of store rows, some store rows
// copies of each other.
struct Catalogues {
  std::vector<Position> store, left;
};
Catalogues catalogues(double spread, int per_centre, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  Catalogues c;
  for (const Position& p : CENTRES) {
    c.store.push_back(p);
    scatter(c.store, p, spread, per_centre, gen);
    c.left.push_back(p);
    scatter(c.left, p, spread, per_centre, gen);
  }
  for (std::size_t i = 0; i < c.store.size(); i += 7) c.left.push_back(c.store[i]);
  for (std::size_t i = 0; i < c.store.size(); i += 11) c.store.push_back(c.store[i]);
  return c;
}

TEST(MatchReference, NearestAndAllAgainstEveryPair) {
  // Radius, spread of the catalogues round the centres, rows per centre.
  struct Case {
    double radius_arcsec, spread_deg;
    int per_centre;
  };
  const Case CASES[] = {
      {1.0, 3.0 * ARCSEC, 40},  // dense within a few arcseconds
      {1.0, 0.01, 40},          // sparse: most left rows unmatched
      {0.0, 2.0 * ARCSEC, 30},  // only the same positions
      {30.0, 0.05, 40},         // across file edges
      {3600.0, 1.5, 30},        // the largest radius, many files
      {1e-4, 1e-4, 30},         // tiny separations
      // Files of 100 rows and more, cut into zones by declination and
      // searched by right ascension in each: windows that cross right
      // ascension 0, the zones' edges and the files' edges.
      {1.0, 20.0 * ARCSEC, 100},
      {20.0, 0.03, 100},
  };
  std::uint64_t seed = 1;
  for (const Case& k : CASES) {
    const Catalogues c = catalogues(k.spread_deg, k.per_centre, seed++);
    const Store s = make_store(c.store);
    check_against_reference(s, c.left, k.radius_arcsec * ARCSEC);
  }
}

// Files whose rows bunch: most on one declination, one right ascension or
// in a small patch, a few far off, so that zones of equal height in
// declination would be lopsided and right ascensions fall into few bins.
// The search must find the same rows as when the rows are spread.
TEST(MatchReference, BunchedRows) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(0.0, 0.2);
  std::vector<Position> store;
  for (int i = 0; i < 400; ++i) store.push_back({20.01 + u(gen), 30.1});         // one dec
  for (int i = 0; i < 400; ++i) store.push_back({40.1, -10.01 + u(gen) * 0.5});  // one ra
  for (int i = 0; i < 300; ++i) store.push_back({60.2 + 1e-3 * u(gen), 5.1 + 0.5 * u(gen)});
  for (int i = 0; i < 10; ++i) store.push_back({60.01, 5.1 + 0.01 * i});
  store.push_back({20.24, 30.01});
  store.push_back({40.01, -9.99});
  for (int i = 0; i < 50; ++i) store.push_back(store[static_cast<std::size_t>(i) * 7]);
  std::vector<Position> left;
  std::uniform_real_distribution<double> jitter(-2.0 * ARCSEC, 2.0 * ARCSEC);
  for (std::size_t i = 0; i < store.size(); i += 3)
    left.push_back({store[i].ra + jitter(gen), store[i].dec + jitter(gen)});
  for (std::size_t i = 0; i < store.size(); i += 5) left.push_back(store[i]);
  const Store s = make_store(store);
  for (const double radius_arcsec : {0.0, 1.0, 30.0})
    check_against_reference(s, left, radius_arcsec * ARCSEC);
}

// ---------------------------------------------------------------------------
// Separations

TEST(MatchSeparation, AccurateAtEveryAngle) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> ra(0.0, 360.0), sin_dec(-1.0, 1.0), unit(0.0, 1.0);
  // Offsets from 1e-9 arcseconds up to 179 degrees.
  const double OFFSETS[] = {1e-9 * ARCSEC, 1e-6 * ARCSEC, 1e-3 * ARCSEC, ARCSEC, 60 * ARCSEC,
                            1.0,           45.0,          90.0,          135.0,  179.0};
  for (const double off : OFFSETS) {
    for (int i = 0; i < 200; ++i) {
      const Position a{ra(gen), std::asin(sin_dec(gen)) * 180.0 / std::numbers::pi};
      const Position b{std::fmod(a.ra + off * (unit(gen) - 0.5) * 2.0 + 360.0, 360.0),
                       std::clamp(a.dec + off * (unit(gen) - 0.5), -90.0, 90.0)};
      const double got = tiles::separation_degrees(a.ra, a.dec, b.ra, b.dec);
      ASSERT_NEAR(got, (double)reference_deg(a, b), 1e-8 * ARCSEC)
          << a.ra << " " << a.dec << " " << b.ra << " " << b.dec;
    }
  }
}

TEST(MatchSeparation, EdgesOfTheSphere) {
  struct Case {
    Position a, b;
    double want_deg;
  };
  const double last = std::nextafter(360.0, 0.0);
  const Case CASES[] = {
      {{0.0, 0.0}, {0.0, 0.0}, 0.0},
      {{0.0, 0.0}, {last, 0.0}, 360.0 - last},  // across right ascension 0
      {{359.5, 10.0}, {0.5, 10.0}, -1.0},       // the same, a degree apart
      {{0.0, 90.0}, {180.0, 90.0}, 0.0},        // the pole, any right ascension
      {{10.0, 89.0}, {190.0, 89.0}, 2.0},       // over the pole
      {{0.0, -90.0}, {0.0, 90.0}, 180.0},
      {{0.0, 0.0}, {180.0, 0.0}, 180.0},
  };
  for (const Case& c : CASES) {
    const double got = tiles::separation_degrees(c.a.ra, c.a.dec, c.b.ra, c.b.dec);
    const double want = c.want_deg >= 0.0 ? c.want_deg : (double)reference_deg(c.a, c.b);
    EXPECT_NEAR(got, want, 1e-9 * ARCSEC) << c.a.ra << " " << c.a.dec << " " << c.b.ra;
  }
  EXPECT_TRUE(std::isnan(tiles::separation_degrees(NAN, 0.0, 0.0, 0.0)));
  EXPECT_TRUE(std::isnan(tiles::separation_degrees(0.0, 0.0, INFINITY, 0.0)));
}

// ---------------------------------------------------------------------------
// Ties and duplicates: the first in store order

// One left position against files given as lists of positions, in store
// order; the (file, row) of each find.
std::vector<std::pair<std::uint32_t, std::uint64_t>> finds(
    Position left, const std::vector<std::vector<Position>>& file_rows, double radius, bool all) {
  std::vector<MatchFile> files;
  for (const auto& rows : file_rows) {
    std::vector<double> ra, dec;
    for (const Position& p : rows) {
      ra.push_back(p.ra);
      dec.push_back(p.dec);
    }
    files.push_back(engine::match_file(ra, dec));
  }
  std::vector<const MatchFile*> ptrs;
  for (const MatchFile& f : files) ptrs.push_back(&f);
  std::vector<MatchFound> out;
  if (all) {
    EXPECT_TRUE(engine::match_all(ptrs, {&left.ra, 1}, {&left.dec, 1}, radius, out));
  } else {
    EXPECT_TRUE(engine::match_nearest(ptrs, {&left.ra, 1}, {&left.dec, 1}, radius, out));
  }
  std::vector<std::pair<std::uint32_t, std::uint64_t>> got;
  for (const MatchFound& m : out) got.emplace_back(m.file, m.row);
  return got;
}

TEST(MatchTies, FirstInStoreOrder) {
  using Found = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  // An offset that 10.25, 0 and 20 hold exactly on either side.
  const double x = std::ldexp(1.0, -13);
  const double r = 2.0 * x;
  struct Case {
    const char* what;
    Position left;
    std::vector<std::vector<Position>> files;
    Found nearest, all;
  };
  const Case CASES[] = {
      {"east and west of a cell edge, the west file first",
       {10.25, 20.0},
       {{{10.25 - x, 20.0}}, {{10.25 + x, 20.0}}},
       {{0, 0}},
       {{0, 0}, {1, 0}}},
      {"east and west in one file: the first row",
       {10.1, 20.0},
       {{{10.1 + x, 20.0}, {10.1 - x, 20.0}}},
       {{0, 0}},
       {{0, 0}, {0, 1}}},
      {"north and south on the equator, the north row first in the file",
       {20.0, 0.0},
       {{{20.0, x}, {20.0, -x}}},
       {{0, 0}},
       {{0, 0}, {0, 1}}},
      {"the same position three times",
       {30.0, 40.0},
       {{{30.0, 40.0 + x}, {30.0, 40.0}, {30.0, 40.0}}, {{30.0, 40.0}}},
       {{0, 1}},
       {{0, 1}, {0, 2}, {1, 0}, {0, 0}}},
      {"across right ascension 0: the file at 0 comes before the one at 359.75",
       {0.0, 20.0},
       {{{x, 20.0}}, {{360.0 - x, 20.0}}},
       {{0, 0}},
       {{0, 0}, {1, 0}}},
      {"a nearer row in a later file wins over store order",
       {0.0, 20.0},
       {{{2 * x, 20.0}}, {{360.0 - x, 20.0}}},
       {{1, 0}},
       {{1, 0}, {0, 0}}},
      {"the pole is one point: rows on it at any right ascension are at one separation",
       {10.0, 90.0 - x},
       {{{200.0, 90.0}, {10.0, 90.0}}, {{0.0, 90.0}}},
       {{0, 0}},
       {{0, 0}, {0, 1}, {1, 0}}},
      {"radius 0: the same position only",
       {5.0, 5.0},
       {{{5.0, 5.0 + x}, {5.0, 5.0}}},
       {{0, 1}},
       {{0, 1}}},
  };
  for (const Case& c : CASES) {
    const double radius = std::string_view(c.what).starts_with("radius 0") ? 0.0 : r;
    EXPECT_EQ(finds(c.left, c.files, radius, false), c.nearest) << c.what;
    EXPECT_EQ(finds(c.left, c.files, radius, true), c.all) << c.what;
  }
}

TEST(MatchTies, PolesMatchWhateverTheRightAscension) {
  // Rows round the north pole at every right ascension; the left position
  // on the pole finds them all, nearest first.
  std::vector<Position> rows;
  for (int i = 0; i < 36; ++i) rows.push_back({i * 10.0, 90.0 - 0.1 * ARCSEC * (i % 3 + 1)});
  const auto all = finds({123.0, 90.0}, {rows}, 0.35 * ARCSEC, true);
  ASSERT_EQ(all.size(), rows.size());
  for (std::size_t k = 1; k < all.size(); ++k)
    EXPECT_GE(rows[all[k - 1].second].dec, rows[all[k].second].dec);
  EXPECT_EQ(finds({123.0, 90.0}, {rows}, 0.15 * ARCSEC, true).size(), 12u);
}

// ---------------------------------------------------------------------------
// Radius, unusable positions, the floating-point state

TEST(MatchArguments, RadiusOutsideIsRefused) {
  const double ra[] = {1.0}, dec[] = {1.0};
  const MatchFile f = engine::match_file(ra, dec);
  const MatchFile* files[] = {&f};
  std::vector<MatchFound> out{{0, 0, 0, 0.0}};
  for (const double radius : {-1e-300, -1.0, 180.0000001, (double)NAN, (double)INFINITY}) {
    EXPECT_FALSE(engine::match_nearest(files, ra, dec, radius, out)) << radius;
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(engine::match_all(files, ra, dec, radius, out)) << radius;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_TRUE(engine::match_nearest(files, ra, dec, 180.0, out));
  EXPECT_EQ(out.size(), 1u);
}

TEST(MatchArguments, PositionsOfTwoSizesAreRefused) {
  // Every position is the store row's own: only the sizes of the right
  // ascensions and the declinations given differ from case to case.
  const double ra[] = {1.0, 1.0, 1.0}, dec[] = {1.0, 1.0, 1.0};
  const MatchFile f = engine::match_file(std::span(ra).first(1), std::span(dec).first(1));
  const MatchFile* files[] = {&f};
  struct Case {
    std::size_t ra, dec;
  };
  const Case CASES[] = {{0, 0}, {1, 1}, {3, 3}, {2, 1}, {1, 2}, {0, 1}, {3, 0}};
  for (const Case& c : CASES) {
    const std::span<const double> a = std::span(ra).first(c.ra);
    const std::span<const double> d = std::span(dec).first(c.dec);
    const bool same = c.ra == c.dec;
    const std::size_t found = same ? c.ra : 0;
    std::vector<MatchFound> out{{9, 9, 9, 9.0}};
    EXPECT_EQ(engine::match_nearest(files, a, d, 1.0, out), same) << c.ra << " " << c.dec;
    EXPECT_EQ(out.size(), found) << c.ra << " " << c.dec;
    out.assign(1, MatchFound{9, 9, 9, 9.0});
    EXPECT_EQ(engine::match_all(files, a, d, 1.0, out), same) << c.ra << " " << c.dec;
    EXPECT_EQ(out.size(), found) << c.ra << " " << c.dec;
    const MatchFile m = engine::match_file(a, d);
    EXPECT_EQ(m.rows, found) << c.ra << " " << c.dec;
    EXPECT_EQ(m.entries.size(), found) << c.ra << " " << c.dec;
    EXPECT_EQ(m.zones.size(), found > 0 ? 1u : 0u) << c.ra << " " << c.dec;
  }
}

TEST(MatchArguments, UnusablePositionsMatchNothing) {
  // Store rows with no usable position keep their numbers; left ones match
  // nothing.
  const double sra[] = {NAN, 10.0, INFINITY, 10.0, 10.0};
  const double sdec[] = {10.0, NAN, 10.0, 95.0, 10.0};
  const MatchFile f = engine::match_file(sra, sdec);
  EXPECT_EQ(f.rows, 5u);
  ASSERT_EQ(f.entries.size(), 1u);
  EXPECT_EQ(f.entries[0].row, 4u);
  const MatchFile* files[] = {&f};
  const double lra[] = {NAN, 10.0, 10.0, -INFINITY, 10.0};
  const double ldec[] = {10.0, NAN, -90.5, 10.0, 10.0};
  std::vector<MatchFound> out;
  ASSERT_TRUE(engine::match_nearest(files, lra, ldec, 1.0, out));
  EXPECT_EQ(out, (std::vector<MatchFound>{{4, 0, 4, 0.0}}));
}

TEST(MatchArguments, CallersFloatingPointStateIsKept) {
  const double ra[] = {0.0, NAN, 359.9, 10.0, 1e308}, dec[] = {90.0, 0.0, -89.0, 1e-320, 0.0};
  const auto run = [&](std::vector<MatchFound>& a, std::vector<MatchFound>& b, double& s) {
    const MatchFile f = engine::match_file(ra, dec);
    const MatchFile* files[] = {&f};
    engine::match_nearest(files, ra, dec, 3.0, a);
    engine::match_all(files, ra, dec, 180.0, b);
    s = tiles::separation_degrees(1e-300, 1e-310, 359.0, -1e-320);
  };
  std::vector<MatchFound> want_a, want_b, a, b;
  double want_s = 0.0, s = 0.0;
  run(want_a, want_b, want_s);
  for (const unsigned env : {0x1900u, 0x1900u | 0x3Fu, 0x0080u, 0x5F80u, 0x3F80u, 0x9FC0u}) {
    const unsigned after = under_mxcsr(env, [&] { run(a, b, s); });
    EXPECT_EQ(after, env) << std::hex << env;
    EXPECT_EQ(a, want_a) << std::hex << env;
    EXPECT_EQ(b, want_b) << std::hex << env;
    EXPECT_EQ(s, want_s) << std::hex << env;
  }
}

}  // namespace
