// The store's listing and position index read for some tile ranges only
// give, for every tile of those ranges, what the whole files give; a
// listing out of order makes the readers refuse the store, never miss a
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/manifest.h"
#include "engine/partition.h"
#include "engine/select.h"
#include "engine/store_files.h"
#include "engine/store_rows.h"
#include "tiles/cells.h"
#include "tiles/regions.h"

namespace {

namespace fs = std::filesystem;

// A store of 100 x 100 tiles (25 degrees square, from the south pole's
// neighbourhood over RA 0 to the north), a row or two in most: big enough
// for both indexes to be read in pieces (more than 32 KB of listing and
// 4096 tiles a range).
struct RangesTest : ::testing::Test {
  static fs::path dir;
  static engine::Manifest m;

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("index-ranges-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream c(dir / "c.csv", std::ios::binary);
    c << "id,ra,dec\n";
    std::mt19937_64 rng(7);
    int id = 0;
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 100; ++j) {
        if (rng() % 7 == 0) continue;  // gaps: tiles no line lists
        for (int k = 0; k <= static_cast<int>(rng() % 2); ++k) {
          const double ra = std::fmod(350.0 + i * 0.25 + 0.1 + 0.01 * k, 360.0);
          c << id++ << "," << ra << "," << (-12.4 + j * 0.25 + 0.1) << "\n";
        }
      }
    c.close();
    engine::PartitionOptions o;
    o.store = (dir / "store").string();
    o.inputs = {(dir / "c.csv").string()};
    o.jobs = 2;
    engine::partition(o);
    m = engine::read_manifest(o.store);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  static std::string store() { return (dir / "store").string(); }
};
fs::path RangesTest::dir;
engine::Manifest RangesTest::m;

TEST_F(RangesTest, PiecesGiveWhatTheWholeGives) {
  const engine::ListedFiles whole = engine::listed_files(store(), m);
  const engine::PositionsIndex whole_index = engine::open_positions(store() + "/" + m.positions);
  ASSERT_GT(fs::file_size(store() + "/" + m.index), 32768u * 2);
  ASSERT_GT(whole_index.entries.size(), 4096u * 2);
  std::vector<std::int64_t> listed;
  for (std::size_t id = 0; id < whole.size; ++id)
    if (whole.rows[id] > 0) listed.push_back(static_cast<std::int64_t>(id));
  std::mt19937_64 rng(11);
  // Ranges: one tile, the first and the last listed, below and past every
  // listed one, and random ones of every width, one or two a set.
  std::vector<std::vector<tiles::TileRange>> sets = {
      {{listed.front(), listed.front() + 1, false}},
      {{listed.back(), listed.back() + 1, false}},
      {{0, listed.front(), false}, {listed.back() + 1, tiles::STORE_SIZE, false}},
      {{0, tiles::STORE_SIZE, false}},
  };
  for (int k = 0; k < 40; ++k) {
    std::vector<std::int64_t> ends;
    for (int e = 0; e < (k % 2 == 0 ? 2 : 4); ++e)
      ends.push_back(listed[rng() % listed.size()] + static_cast<std::int64_t>(rng() % 3) - 1);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<tiles::TileRange> set;
    for (std::size_t e = 0; e + 1 < ends.size(); e += 2)
      set.push_back({ends[e], ends[e + 1], false});
    if (!set.empty()) sets.push_back(set);
  }
  for (const std::vector<tiles::TileRange>& set : sets) {
    SCOPED_TRACE(std::to_string(set.front().first) + ".." + std::to_string(set.back().end));
    const engine::ListedFiles part = engine::listed_files(store(), m, set);
    const engine::PositionsIndex index = engine::open_positions(store() + "/" + m.positions, set);
    std::vector<engine::PositionsEntry> want;
    for (const tiles::TileRange& r : set)
      for (std::int64_t id = r.first; id < r.end; ++id) {
        EXPECT_EQ(part.rows_of(id), whole.rows_of(id)) << id;
        if (whole.rows_of(id) > 0) {
          const auto it = std::find_if(whole_index.entries.begin(), whole_index.entries.end(),
                                       [&](const engine::PositionsEntry& e) {
                                         return e.tile_id == static_cast<std::uint64_t>(id);
                                       });
          ASSERT_NE(it, whole_index.entries.end());
          want.push_back(*it);
        }
      }
    ASSERT_EQ(index.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(index.entries[i].tile_id, want[i].tile_id);
      EXPECT_EQ(index.entries[i].first, want[i].first);
      EXPECT_EQ(index.entries[i].rows, want[i].rows);
      EXPECT_EQ(index.entries[i].bytes, want[i].bytes);
      EXPECT_EQ(index.entries[i].checksum, want[i].checksum);
    }
  }
}

// Lines of the listing swapped far apart: a reader that bisects it may not
// find a tile's line, and must then refuse the store (the tile's file and
// its index entry are there), not leave the tile's rows out.
TEST_F(RangesTest, AListingOutOfOrderIsRefusedNotMisread) {
  const fs::path copy = dir / "shuffled";
  fs::remove_all(copy);
  fs::copy(store(), copy, fs::copy_options::recursive);
  std::ifstream in(copy / m.index, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  // The header stays first; the rest reversed.
  std::reverse(lines.begin() + 1, lines.end());
  std::ofstream out(copy / m.index, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
  out.close();
  const engine::SelectRegion region = engine::cone_region(353.1, -1.2, 0.3);
  engine::SelectOptions o;
  o.count = true;
  const std::uint64_t clean =
      engine::select_rows(store(), region, o, [](const char*, std::size_t) {});
  ASSERT_GT(clean, 0u);
  try {
    engine::select_rows(copy.string(), region, o, [](const char*, std::size_t) {});
    ADD_FAILURE() << "a count read from a listing out of order";
  } catch (const engine::Error& e) {
    EXPECT_EQ(e.kind, engine::ErrorKind::store);
    EXPECT_NE(std::string(e.what()).find("run molvard verify"), std::string::npos) << e.what();
  }
}

// A count over thousands of files (checked from several threads at once)
// gives the rows that select writes, and a store with faulty files is
// refused naming the first of them in tile order, whichever thread found it.
TEST_F(RangesTest, CountsOverManyFilesAgreeAndNameTheFirstFault) {
  const engine::SelectRegion region = engine::cone_region(2.5, 0.1, 10.0);
  const engine::ListedFiles whole = engine::listed_files(store(), m);
  std::vector<std::int64_t> touched;  // files of the region, in tile order
  bool partial = false;
  for (const tiles::TileRange& r : region.ranges)
    for (std::int64_t id = r.first; id < r.end; ++id)
      if (whole.rows_of(id) > 0) {
        touched.push_back(id);
        partial = partial || !r.full;
      }
  ASSERT_GT(touched.size(), 4000u);
  ASSERT_TRUE(partial);
  engine::SelectOptions count;
  count.count = true;
  const auto none = [](const char*, std::size_t) {};
  std::uint64_t lines = 0;
  const std::uint64_t written = engine::select_rows(
      store(), region, engine::SelectOptions{},
      [&](const char* p, std::size_t n) { lines += std::count(p, p + n, '\n'); });
  EXPECT_EQ(written + 1, lines);
  EXPECT_EQ(engine::select_rows(store(), region, count, none), written);

  const fs::path copy = dir / "faulty";
  const auto refused = [&](const std::string& what) {
    try {
      engine::select_rows(copy.string(), region, count, none);
      ADD_FAILURE() << "a count of a store with " << what;
      return std::string();
    } catch (const engine::Error& e) {
      EXPECT_EQ(e.kind, engine::ErrorKind::store) << e.what();
      return std::string(e.what());
    }
  };
  const auto path_of = [&](std::int64_t id) {
    return engine::group_path(copy.string(), static_cast<std::uint32_t>(id));
  };
  fs::remove_all(copy);
  fs::copy(store(), copy, fs::copy_options::recursive);
  // The last file gone: named.
  const std::string last = path_of(touched.back());
  fs::remove(last);
  EXPECT_NE(refused("a file missing").find(last), std::string::npos);
  // A file early on one byte longer as well: it is named, not the last.
  const std::string early = path_of(touched[touched.size() / 8]);
  std::ofstream(early, std::ios::binary | std::ios::app) << "\n";
  const std::string said = refused("two faulty files");
  EXPECT_NE(said.find(early), std::string::npos) << said;
  EXPECT_EQ(said.find(last), std::string::npos) << said;
}

// A store file mapped gives the rows a read gives; a small one, or one
// whose rows are mostly not wanted, is read; a mapped file that disagrees
// with the index is refused as the read refuses it.
TEST(MappedFiles, GiveWhatReadFilesGive) {
  const fs::path dir =
      fs::temp_directory_path() / ("mapped-files-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    // 1,000 rows of some 120 bytes in one tile (a file of more than
    // MAPPED_LEAST_BYTES), and a row in another.
    std::ofstream c(dir / "c.csv", std::ios::binary);
    c << "id,ra,dec,note\n";
    for (int i = 0; i < 1000; ++i)
      c << i << ",10.1" << i % 10 << ",20.1" << i % 7 << ","
        << std::string(100, static_cast<char>('a' + i % 26)) << "\n";
    c << "1000,40.1,-5.1,small\n";
  }
  engine::PartitionOptions o;
  o.store = (dir / "store").string();
  o.inputs = {(dir / "c.csv").string()};
  engine::partition(o);
  const std::string store = o.store;
  const engine::Manifest m = engine::read_manifest(store);
  const auto rows_of = [&](const std::string& at, bool mapped_wanted, std::int64_t id,
                           std::uint64_t wanted) {
    const engine::ListedFiles listed = engine::listed_files(at, m);
    const engine::PositionsIndex index = engine::open_positions(at + "/" + m.positions);
    engine::StoreFileRows r;
    if (mapped_wanted) {
      EXPECT_TRUE(engine::map_tile_rows(at, m, listed, id, r, index, wanted));
    } else {
      EXPECT_TRUE(engine::read_tile_rows(at, m, listed, id, r, &index));
    }
    return r;
  };
  const std::int64_t big = tiles::tile_id_of_degrees(10.15, 20.15);
  const std::int64_t small = tiles::tile_id_of_degrees(40.1, -5.1);
  for (const std::int64_t id : {big, small}) {
    const engine::StoreFileRows read = rows_of(store, false, id, 0);
    const bool is_big = id == big;
    ASSERT_EQ(read.start.size(), is_big ? 1000u : 1u);
    ASSERT_EQ(read.text().size() >= engine::MAPPED_LEAST_BYTES, is_big);
    for (const std::uint64_t wanted :
         {std::uint64_t{0}, std::uint64_t{249}, std::uint64_t{250}, std::uint64_t{1000}}) {
      const engine::StoreFileRows r = rows_of(store, true, id, wanted);
      SCOPED_TRACE(std::to_string(id) + " wanted " + std::to_string(wanted));
#ifndef _WIN32
      EXPECT_EQ(r.mapped != nullptr, is_big && wanted * engine::MAPPED_SHARE >= 1000);
#endif
      EXPECT_TRUE(r.bytes.empty() || !r.mapped);
      EXPECT_EQ(r.text(), read.text());
      EXPECT_EQ(r.start, read.start);
      EXPECT_EQ(r.size, read.size);
      EXPECT_EQ(r.ra, read.ra);
      EXPECT_EQ(r.dec, read.dec);
    }
  }
  // The same size and header, a row's line end moved: the index disagrees.
  const fs::path copy = dir / "moved";
  fs::copy(store, copy, fs::copy_options::recursive);
  const std::string path = engine::group_path(copy.string(), static_cast<std::uint32_t>(big));
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::size_t end = text.find('\n', m.header.size() + 1);
  ASSERT_NE(end, std::string::npos);
  std::swap(text[end], text[end - 1]);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  std::string said[2];
  for (int k = 0; k < 2; ++k) {
    try {
      rows_of(copy.string(), k == 1, big, 1000);
      ADD_FAILURE() << "a file whose line end moved was read";
    } catch (const engine::Error& e) {
      EXPECT_EQ(e.kind, engine::ErrorKind::store);
      said[k] = e.what();
    }
  }
  EXPECT_EQ(said[0], said[1]);
  EXPECT_NE(said[0].find(path), std::string::npos) << said[0];
  fs::remove_all(dir);
}

}  // namespace
