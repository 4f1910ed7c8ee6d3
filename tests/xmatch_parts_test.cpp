// Parts of the cross-match: records sorted within a memory budget, the
// files a left position is matched against, the lines written.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/match.h"
#include "output_rows.h"
#include "pages_read.h"
#include "record_sort.h"
#include "release_behind.h"
#include "tiles/cells.h"
#include "tiles/regions.h"

namespace {

using namespace engine::xmatch;

// ---------------------------------------------------------------------------
// Records sorted within a budget

RecordSort sorter(const std::filesystem::path& dir, std::size_t budget) {
  RecordSort s;
  s.dir = dir;
  s.name = "t";
  s.budget = budget;
  return s;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("xmatch-parts-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(RecordSort, KeyOrderAndInsertionOrderOnEqualKeysWhateverTheBudget) {
  // Records with few distinct keys (many equal) and payloads of every size
  // from empty up; the order read back is the order of a stable sort, with
  // everything in memory, with a few runs and with more runs than are
  // merged at once.
  std::mt19937_64 gen(3);
  struct Rec {
    SortKey key;
    std::string payload;
  };
  std::vector<Rec> recs;
  for (int i = 0; i < 5000; ++i) {
    const SortKey key{{gen() % 7, gen() % 3, 0, gen() % 2}};
    recs.push_back({key, std::string(static_cast<std::size_t>(gen() % 40), char('a' + i % 26)) +
                             std::to_string(i)});
  }
  std::vector<Rec> want = recs;
  std::stable_sort(want.begin(), want.end(),
                   [](const Rec& a, const Rec& b) { return a.key < b.key; });
  // Run files read and written through buffers of the usual size, of a
  // size that records straddle, and of one smaller than most records; read
  // once, their storage given back as they are read, or not.
  for (const bool read_once : {false, true})
    for (const std::size_t budget : {std::size_t{1} << 30, std::size_t{60000}, std::size_t{1500}})
      for (const std::size_t io_buffer : {std::size_t{1} << 18, std::size_t{97}, std::size_t{41}}) {
        TempDir dir;
        RecordSort s = sorter(dir.path, budget);
        s.io_buffer = io_buffer;
        s.read_once = read_once;
        for (const Rec& r : recs) add_record(s, r.key, r.payload);
        EXPECT_EQ(s.count, recs.size());
        if (budget == 1500) {
          EXPECT_GT(s.runs.size(), 1u);
        }
        RecordMerge m;
        start_merge(s, m);
        SortKey key;
        std::string_view payload;
        std::size_t n = 0;
        while (next_record(m, key, payload)) {
          ASSERT_LT(n, want.size());
          EXPECT_EQ(key, want[n].key)
              << "budget " << budget << " buffer " << io_buffer << " record " << n;
          EXPECT_EQ(payload, want[n].payload)
              << "budget " << budget << " buffer " << io_buffer << " record " << n;
          ++n;
        }
        end_merge(m);
#if defined(__linux__)
        // Read to their ends and the merge ended, runs read once hold
        // nothing but their last page: the rest of their storage went back
        // as they were read (behind the reader, done by the merge's end).
        for (const std::filesystem::path& run : s.runs) {
          struct stat st {};
          ASSERT_EQ(::stat(run.c_str(), &st), 0);
          if (read_once) {
            EXPECT_LE(st.st_blocks * 512, 4096) << run << " of " << st.st_size << " bytes";
          }
        }
#endif
        EXPECT_EQ(n, want.size()) << "budget " << budget << " buffer " << io_buffer;
      }
}

// The storage given back of a run read once: whole pages only, none that
// bytes before what went back share (another reader's range of the same
// file may still need them) or that bytes not yet read share.
TEST(PagesRead, OnlyWholePagesBetweenWhatWentBackAndWhatWasRead) {
  struct Case {
    std::uint64_t given, read_to, at_least;
    bool any;
    std::uint64_t start, end;
  };
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  const Case CASES[] = {
      {0, 4095, 1, false, 0, 0},                    // no whole page read yet
      {0, 4096, 1, true, 0, 4096},                  // the first page
      {5000, 20000, 1, true, 8192, 16384},          // shared pages at both ends kept
      {5000, 8191, 1, false, 0, 0},                 // inside one page
      {8192, 8192 + MiB - 4096, MiB, false, 0, 0},  // fewer bytes than asked
      {8192, 8192 + MiB + 100, MiB, true, 8192, 8192 + MiB},
  };
  for (const Case& c : CASES) {
    std::uint64_t start = 0, end = 0;
    ASSERT_EQ(engine::pages_read(c.given, c.read_to, c.at_least, start, end), c.any)
        << c.given << " " << c.read_to;
    if (!c.any) continue;
    EXPECT_EQ(start, c.start) << c.given << " " << c.read_to;
    EXPECT_EQ(end, c.end) << c.given << " " << c.read_to;
  }
}

#if defined(__linux__)
// Storage given back behind the reader: once drained, every range asked
// is gone and nothing beside it; a descriptor that cannot give back ends
// the asking.
TEST(ReleaseBehind, RangesGoneOnceDrainedTheRestKept) {
  TempDir dir;
  const std::string path = (dir.path / "run").string();
  constexpr std::size_t PAGE = 4096, PAGES = 64;
  const std::string bytes(PAGES * PAGE, 'r');
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  }
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    engine::ReleaseBehind behind;
    // The first 48 pages, four at a time, in order; the last 16 kept.
    for (std::size_t p = 0; p < 48; p += 4) ASSERT_TRUE(behind.release(fd, p * PAGE, 4 * PAGE));
    behind.drain();
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
    EXPECT_LE(static_cast<std::size_t>(st.st_blocks) * 512, 16 * PAGE + PAGE);
    std::string back(bytes.size(), '?');
    ASSERT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
    EXPECT_EQ(back.substr(0, 48 * PAGE), std::string(48 * PAGE, '\0'));
    EXPECT_EQ(back.substr(48 * PAGE), bytes.substr(48 * PAGE));
  }
  ::close(fd);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    engine::ReleaseBehind behind;
    behind.release(ends[0], 0, PAGE);  // asked, then found impossible
    behind.drain();
    EXPECT_FALSE(behind.release(ends[0], PAGE, PAGE));
  }
  ::close(ends[0]);
  ::close(ends[1]);
}
#endif

TEST(RecordSort, NothingAdded) {
  TempDir dir;
  RecordSort s = sorter(dir.path, 100);
  RecordMerge m;
  start_merge(s, m);
  SortKey key;
  std::string_view payload;
  EXPECT_FALSE(next_record(m, key, payload));
  end_merge(m);
}

TEST(RecordSort, AFailedWriteNamesTheFile) {
  RecordSort s = sorter("/nonexistent-directory-of-runs", 10);
  add_record(s, SortKey{{1, 0, 0, 0}}, "0123456789");
  try {
    add_record(s, SortKey{{0, 0, 0, 0}}, "0123456789");
    FAIL() << "no error";
  } catch (const engine::Error& e) {
    // An io Error with the system's reason; the run file's path, joined
    // with the system's separator.
    EXPECT_EQ(e.kind, engine::ErrorKind::io);
    EXPECT_EQ(e.error_number, ENOENT);
    const std::string what = e.what();
    EXPECT_NE(what.find("/nonexistent-directory-of-runs"), std::string::npos) << what;
    EXPECT_NE(what.find("t-0.run"), std::string::npos) << what;
  }
}

// ---------------------------------------------------------------------------
// Files a left position is matched against

TEST(TargetFiles, EveryFileWithinTheRadiusAndTheOwnFile) {
  // Positions near edges, corners, right ascension 0, the poles and the
  // polar files, and anywhere: the answer holds every file that cone_tiles
  // gives for the same cone, and the own file.
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> ra(0.0, 360.0), sin_dec(-1.0, 1.0), small(-2e-4, 2e-4);
  std::vector<std::pair<double, double>> positions = {
      {10.25, 45.5},  {0.0, 0.0},   {std::nextafter(360.0, 0.0), 10.0},
      {0.0, 88.0},    {5.0, 89.0},  {7.0, 90.0},
      {200.0, -90.0}, {3.25, 3.25}, {0.0, -1e-300},
      {180.0, 87.75}};
  for (int i = 0; i < 3000; ++i) {
    double r = ra(gen), d = std::asin(sin_dec(gen)) * 180.0 / std::numbers::pi;
    if (i % 2 == 0) {  // near a cell corner
      r = std::clamp(std::round(r * 4.0) / 4.0 + small(gen), 0.0, std::nextafter(360.0, 0.0));
      d = std::clamp(std::round(d * 4.0) / 4.0 + small(gen), -90.0, 90.0);
    }
    positions.emplace_back(r, d);
  }
  std::vector<std::int64_t> ids;
  std::vector<tiles::TileRange> cone;
  std::size_t alone = 0;
  for (const double radius : {0.0, 1.0 / 3600.0, 0.5 / 3600.0 * 100.0, 1.0}) {
    for (const auto& [r, d] : positions) {
      const std::int64_t own = tiles::tile_id_of_degrees(r, d);
      ASSERT_GE(own, 0);
      engine::target_files(own, r, d, radius, ids);
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
      EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), own)) << r << " " << d;
      ASSERT_EQ(tiles::cone_tiles(r, d, radius, cone), tiles::RegionError::none);
      for (const tiles::TileRange& t : cone)
        for (std::int64_t id = t.first; id < t.end; ++id)
          ASSERT_TRUE(std::binary_search(ids.begin(), ids.end(), id))
              << "file " << id << " missing for " << r << " " << d << " radius " << radius;
      alone += ids.size() == 1;
    }
    // The same lists for the whole batch at once; a position with no file
    // (a negative id) has none.
    std::vector<std::int64_t> own, batch_ids;
    std::vector<double> ras, decs;
    std::vector<std::size_t> ends;
    for (const auto& [r, d] : positions) {
      own.push_back(own.size() % 97 == 5 ? tiles::NOT_IN_STORE : tiles::tile_id_of_degrees(r, d));
      ras.push_back(r);
      decs.push_back(d);
    }
    engine::target_files_of(own, ras, decs, radius, batch_ids, ends);
    ASSERT_EQ(ends.size(), positions.size());
    for (std::size_t i = 0, from = 0; i < positions.size(); from = ends[i++]) {
      if (own[i] >= 0) {
        engine::target_files(own[i], ras[i], decs[i], radius, ids);
      } else {
        ids.clear();
      }
      EXPECT_EQ(std::vector<std::int64_t>(batch_ids.begin() + static_cast<std::ptrdiff_t>(from),
                                          batch_ids.begin() + static_cast<std::ptrdiff_t>(ends[i])),
                ids)
          << "position " << i << " radius " << radius;
    }
  }
  EXPECT_GT(alone, positions.size());  // the quick answer is taken
}

// ---------------------------------------------------------------------------
// Lines

TEST(OutputLines, Header) {
  struct Case {
    const char* left_line;
    std::vector<std::string> left;
    const char* store_line;
    std::vector<std::string> store;
    const char* want;
  };
  const Case CASES[] = {
      {"id,RA,Dec",
       {"id", "RA", "Dec"},
       "ra,dec,\"g mag\"",
       {"ra", "dec", "g mag"},
       "id,RA,Dec,ra,dec,\"g mag\",separation_arcsec"},
      {"id,ra,dec",
       {"id", "ra", "dec"},
       "ra,dec,g",
       {"ra", "dec", "g"},
       "id,ra,dec,ra_store,dec_store,g,separation_arcsec"},
      {"ra,dec,ra_store",
       {"ra", "dec", "ra_store"},
       "ra,dec",
       {"ra", "dec"},
       "ra,dec,ra_store,ra_store_store,dec_store,separation_arcsec"},
      {"\"a,b\",ra,dec",
       {"a,b", "ra", "dec"},
       "\"a,b\",ra2,dec2,\"q\"\"\"",
       {"a,b", "ra2", "dec2", "q\""},
       "\"a,b\",ra,dec,\"a,b_store\",ra2,dec2,\"q\"\"\",separation_arcsec"},
      {"x,y",
       {"x", "y"},
       "ra,separation_arcsec",
       {"ra", "separation_arcsec"},
       "x,y,ra,separation_arcsec_store,separation_arcsec"},
      // The left has a separation_arcsec: the new one is renamed, and a
      // store column of that name after it.
      {"separation_arcsec,ra",
       {"separation_arcsec", "ra"},
       "ra,separation_arcsec",
       {"ra", "separation_arcsec"},
       "separation_arcsec,ra,ra_store,separation_arcsec_store_store,separation_arcsec_store"},
  };
  for (const Case& c : CASES)
    EXPECT_EQ(output_header(c.left_line, c.left, c.store_line, c.store), c.want) << c.want;
}

TEST(OutputLines, Rows) {
  std::string out;
  append_match(out, "1,\"a\"\"b\",10.5,20", "10.5,20.0000001,x", 0.36);
  append_match(out, "2,,0,0", "0,0,", 0.0);
  append_match(out, "3,,0,0", "0,0,", 1.0 / 3.0);
  append_unmatched(out, "4,q,1,1", 3);
  EXPECT_EQ(out,
            "1,\"a\"\"b\",10.5,20,10.5,20.0000001,x,0.36\n"
            "2,,0,0,0,0,,0\n"
            "3,,0,0,0,0,,0.3333333333333333\n"
            "4,q,1,1,,,,\n");
}

}  // namespace
