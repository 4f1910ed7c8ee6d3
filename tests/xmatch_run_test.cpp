// A cross-match run over rows given in memory, against a brute-force
// reference over every pair (long double haversine): nearest, --all and
// --left line for line, the same bytes whatever the memory budget and the
// number of threads, each store file read once and only the files within
// the radius of some left row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/xmatch.h"
#include "reference_separation.h"
#include "tiles/cells.h"
#include "tiles/regions.h"

namespace {

constexpr double ARCSEC = 1.0 / 3600.0;

std::string text_of(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("xmatch-run-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Two catalogues: store rows in clusters on file edges and corners, at right
// ascension 0 and just below 360, on the polar files' edges and the poles;
// left rows near them (some exactly on store rows, some duplicated), some
// anywhere, some outside the store.
struct Catalogues {
  std::vector<Position> store;
  std::vector<std::string> store_text;
  std::vector<Position> left;
  std::vector<bool> left_in_store;
  std::vector<std::string> left_text;
};

Catalogues catalogues(std::uint64_t seed, double spread) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), any_ra(0.0, 360.0), any_sin(-1.0, 1.0);
  const Position centres[] = {{10.25, 45.5},   {0.0, 20.0},    {359.99999999, -30.0},
                              {0.0, 0.0},      {180.0, 88.0},  {300.0, -89.0},
                              {45.0, 89.9999}, {200.0, -90.0}, {3.25, 87.75}};
  const auto near = [&](Position c) {
    double dec = std::clamp(c.dec + u(gen) * spread, -90.0, 90.0);
    const double cosd = std::max(std::cos(dec * std::numbers::pi / 180.0), 1e-4);
    double ra = std::fmod(c.ra + u(gen) * spread / cosd, 360.0);
    if (ra < 0.0) ra += 360.0;
    if (ra >= 360.0) ra = 0.0;
    return Position{ra, dec};
  };
  Catalogues c;
  for (const Position& p : centres)
    for (int i = 0; i < 25; ++i) c.store.push_back(i == 0 ? p : near(p));
  for (std::size_t i = 0; i < c.store.size(); i += 9) c.store.push_back(c.store[i]);
  for (std::size_t i = 0; i < c.store.size(); ++i)
    c.store_text.push_back(std::string("s") + std::to_string(i) + "," + text_of(c.store[i].ra) +
                           "," + text_of(c.store[i].dec) + ",\"x,y\"");
  for (std::size_t i = 0; i < c.store.size(); ++i) {
    if (i % 4 == 0) c.left.push_back(c.store[i]);
    c.left.push_back(near(c.store[i]));
  }
  for (int i = 0; i < 30; ++i)
    c.left.push_back({any_ra(gen), std::asin(any_sin(gen)) * 180 / std::numbers::pi});
  std::shuffle(c.left.begin(), c.left.end(), gen);
  // Positions outside the store, among the others.
  c.left.insert(c.left.begin() + 3, Position{360.0, 10.0});
  c.left.insert(c.left.begin() + 10, Position{NAN, 10.0});
  c.left.insert(c.left.begin() + 20, Position{-1e-9, 0.0});
  c.left.push_back({10.0, 90.5});
  for (std::size_t i = 0; i < c.left.size(); ++i) {
    const Position p = c.left[i];
    c.left_in_store.push_back(tiles::tile_id_of_degrees(p.ra, p.dec) >= 0);
    c.left_text.push_back(std::string("L") + std::to_string(i) + "," + text_of(p.ra) + "," +
                          text_of(p.dec));
  }
  return c;
}

// The first line where two outputs differ, for a failure message.
std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) {
      const auto end_of = [&](const std::string& t) {
        return t.substr(start, t.find('\n', start) - start);
      };
      return "line " + std::to_string(line) + ":\n  got  " + end_of(got) + "\n  want " +
             end_of(want);
    }
    if (got[i] == '\n') ++line, start = i + 1;
  }
  return got.size() == want.size() ? ""
                                   : "line " + std::to_string(line) + ": one output ends early";
}

// The output by brute force.
std::string reference_output(const Catalogues& c, double radius_deg, bool all, bool left) {
  // Store order: file by tile id, then row order in the file.
  std::vector<std::size_t> rank(c.store.size());
  {
    std::vector<std::size_t> order(c.store.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return tiles::tile_id_of_degrees(c.store[a].ra, c.store[a].dec) <
             tiles::tile_id_of_degrees(c.store[b].ra, c.store[b].dec);
    });
    for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  }
  std::string out = "HEADER\n";
  for (std::size_t i = 0; i < c.left.size(); ++i) {
    std::vector<std::pair<long double, std::size_t>> found;
    if (c.left_in_store[i]) {
      for (std::size_t j = 0; j < c.store.size(); ++j) {
        const long double d = reference_deg(c.left[i], c.store[j]);
        if (d <= radius_deg) found.emplace_back(d, j);
      }
    }
    std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : rank[a.second] < rank[b.second];
    });
    if (found.empty() && left) out += c.left_text[i] + ",,,,,\n";
    for (std::size_t k = 0; k < found.size() && (all || k == 0); ++k)
      out += c.left_text[i] + "," + c.store_text[found[k].second] + ",SEP\n";
  }
  return out;
}

// The run's output with each separation replaced by SEP, after checking it
// against the reference separation of its pair.
struct RunResult {
  std::string raw;
  std::string masked;
  std::map<std::int64_t, int> reads;
  engine::XmatchCounts counts;
};

// KEEP false: the left rows are not kept by the run but given again to the
// output, as for a left catalogue that is a regular file.
RunResult run(const Catalogues& c, double radius_arcsec, bool all, bool left, std::size_t memory,
              unsigned jobs, bool keep = true) {
  std::map<std::int64_t, std::vector<std::size_t>> files;
  for (std::size_t j = 0; j < c.store.size(); ++j)
    files[tiles::tile_id_of_degrees(c.store[j].ra, c.store[j].dec)].push_back(j);
  TempDir dir;
  engine::XmatchOptions o;
  o.radius_arcsec = radius_arcsec;
  o.all = all;
  o.left = left;
  o.memory_bytes = memory;
  o.jobs = jobs;
  o.temp_dir = dir.path;
  o.keep_left_rows = keep;
  engine::Xmatch x = engine::start_xmatch(o);
  for (std::size_t i = 0; i < c.left.size(); ++i)
    add_left_row(x, c.left_text[i], tiles::tile_id_of_degrees(c.left[i].ra, c.left[i].dec),
                 c.left[i].ra, c.left[i].dec);
  RunResult r;
  std::mutex lock;
  engine::match_store(x, [&](std::int64_t id, std::size_t, engine::StoreFileRows& out) {
    {
      std::lock_guard<std::mutex> g(lock);
      ++r.reads[id];
    }
    const auto f = files.find(id);
    if (f == files.end()) return false;
    for (const std::size_t j : f->second)
      engine::add_store_row(out, c.store_text[j], c.store[j].ra, c.store[j].dec);
    return true;
  });
  const auto write = [&](std::string_view b) { r.raw += b; };
  if (keep) {
    r.counts = engine::write_xmatch(x, "HEADER\n", 4, write);
  } else {
    std::size_t next = 0;
    r.counts = engine::write_xmatch(
        x, "HEADER\n", 4,
        [&](std::string_view& row) {
          if (next == c.left_text.size()) return false;
          row = c.left_text[next++];
          return true;
        },
        write);
  }
  // Mask the separations, checking each.
  std::size_t pos = 0;
  while (pos < r.raw.size()) {
    const std::size_t end = r.raw.find('\n', pos);
    const std::string line = r.raw.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t comma = line.rfind(',');
    if (line == "HEADER" || comma + 1 == line.size()) {
      r.masked += line + "\n";
      continue;
    }
    const std::size_t li = std::stoul(line.substr(1));
    const std::size_t sj = std::stoul(line.substr(line.find(",s") + 2));
    const double sep = std::stod(line.substr(comma + 1));
    EXPECT_NEAR(sep, (double)(reference_deg(c.left[li], c.store[sj]) * 3600.0L), 1e-7) << line;
    EXPECT_LE(sep, radius_arcsec) << line;
    r.masked += line.substr(0, comma) + ",SEP\n";
  }
  return r;
}

TEST(XmatchRun, AgainstEveryPairWhateverTheBudgetAndThreads) {
  struct Case {
    double radius_arcsec, spread_deg;
  };
  const Case CASES[] = {{1.0, 2.0 * ARCSEC}, {0.0, 1.0 * ARCSEC}, {60.0, 0.02}, {3600.0, 0.8}};
  std::uint64_t seed = 5;
  for (const Case& k : CASES) {
    const Catalogues c = catalogues(seed++, k.spread_deg);
    for (const bool all : {false, true}) {
      for (const bool left : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "radius " << k.radius_arcsec << " all " << all << " left " << left);
        const std::string want = reference_output(c, k.radius_arcsec * ARCSEC, all, left);
        const RunResult base = run(c, k.radius_arcsec, all, left, std::size_t{64} << 20, 1);
        EXPECT_EQ(first_difference(base.masked, want), "");
        // Each file read once, and only files within the radius of a left row.
        std::set<std::int64_t> near;
        std::vector<tiles::TileRange> cone;
        for (std::size_t i = 0; i < c.left.size(); ++i) {
          if (!c.left_in_store[i]) continue;
          tiles::cone_tiles(c.left[i].ra, c.left[i].dec, k.radius_arcsec * ARCSEC * 1.5 + 1e-6,
                            cone);
          for (const tiles::TileRange& t : cone)
            for (std::int64_t id = t.first; id < t.end; ++id) near.insert(id);
        }
        for (const auto& [id, n] : base.reads) {
          EXPECT_EQ(n, 1) << "file " << id << " read " << n << " times";
          EXPECT_TRUE(near.count(id)) << "file " << id << " is beyond the radius of every row";
        }
        EXPECT_EQ(base.counts.left_rows, c.left.size());
        EXPECT_EQ(base.counts.not_in_store, 4u);
        // Spills of a few kilobytes, threads, and left rows given again
        // instead of kept: the same bytes.
        struct Variant {
          std::size_t memory;
          unsigned jobs;
          bool keep;
        };
        for (const Variant& v : {Variant{16384, 1, true}, Variant{std::size_t{64} << 20, 3, true},
                                 Variant{8192, 2, true}, Variant{std::size_t{64} << 20, 1, false},
                                 Variant{8192, 2, false}}) {
          if (all != left && v.keep) continue;  // two of the four modes are enough here
          const RunResult other = run(c, k.radius_arcsec, all, left, v.memory, v.jobs, v.keep);
          EXPECT_EQ(first_difference(other.raw, base.raw), "")
              << "memory " << v.memory << " jobs " << v.jobs << " keep " << v.keep;
          EXPECT_EQ(other.reads, base.reads)
              << "memory " << v.memory << " jobs " << v.jobs << " keep " << v.keep;
        }
      }
    }
  }
}

TEST(XmatchRun, NoLeftRows) {
  const Catalogues c{};
  const RunResult r = run(c, 1.0, false, true, 1 << 20, 2);
  EXPECT_EQ(r.raw, "HEADER\n");
  EXPECT_TRUE(r.reads.empty());
}

TEST(XmatchRun, LeftRowsGivenAgainMustBeAsMany) {
  // A run that did not keep its left rows is given them again for the
  // output: one fewer or one more is an error, not a shifted output.
  const Catalogues c = catalogues(11, 2.0 * ARCSEC);
  for (const long extra : {-1L, 1L}) {
    TempDir dir;
    engine::XmatchOptions o;
    o.temp_dir = dir.path;
    o.keep_left_rows = false;
    engine::Xmatch x = engine::start_xmatch(o);
    for (std::size_t i = 0; i < c.left.size(); ++i)
      add_left_row(x, c.left_text[i], tiles::tile_id_of_degrees(c.left[i].ra, c.left[i].dec),
                   c.left[i].ra, c.left[i].dec);
    engine::match_store(x, [](std::int64_t, std::size_t, engine::StoreFileRows&) { return false; });
    const std::size_t given = c.left_text.size() + static_cast<std::size_t>(extra);
    std::size_t next = 0;
    try {
      engine::write_xmatch(
          x, "HEADER\n", 4,
          [&](std::string_view& row) {
            if (next == given) return false;
            row = "x";
            ++next;
            return true;
          },
          [](std::string_view) {});
      ADD_FAILURE() << "no error for " << extra;
    } catch (const engine::Error& e) {
      EXPECT_EQ(e.kind, engine::ErrorKind::data) << extra;
      EXPECT_NE(std::string(e.what()).find("changed while it was read"), std::string::npos);
    }
  }
}

TEST(XmatchRun, RadiusOutsideIsRefused) {
  for (const double radius : {-1e-9, 3600.0000001, (double)NAN, (double)INFINITY}) {
    engine::XmatchOptions o;
    o.radius_arcsec = radius;
    try {
      engine::start_xmatch(o);
      ADD_FAILURE() << "no error for " << radius;
    } catch (const engine::Error& e) {
      EXPECT_EQ(e.kind, engine::ErrorKind::usage) << radius;
    }
  }
}

}  // namespace
