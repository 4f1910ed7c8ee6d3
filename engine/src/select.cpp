// The rows of a region of a store.
#include "engine/select.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/store_files.h"
#include "engine/store_rows.h"
#include "os.h"
#include "tiles/separation.h"
#include "tiles/tile_path.h"

namespace engine {

namespace {

// Builds a region of one shape, throwing a usage Error that begins with WHAT if it is not valid,
// and then finds the ranges of tiles that select_rows and the others walk.
SelectRegion region_of(const tiles::Shape& shape, const char* what) {
  SelectRegion r;
  const tiles::RegionFailure f = tiles::make_region(std::span(&shape, 1), r.region);
  if (f.error != tiles::RegionError::none)
    throw Error(ErrorKind::usage, std::string(what) + ": " + tiles::region_error_text(f.error));
  tiles::region_tiles(r.region, r.ranges, true);
  return r;
}

// The rows of REGION counted from the index X, no row's text read: a file
// wholly inside by its number of rows, another by its rows' positions
// (tested in the threads that check the files).
std::uint64_t count_from_index(const std::string& store, const Manifest& m,
                               const ListedFiles& listed, const PositionsIndex& x,
                               const SelectRegion& region) {
  // IDS and FULL run side by side: place K in both is the same tile, and index_files hands that K
  // back to the function below.
  std::vector<std::int64_t> ids;
  std::vector<char> full;
  for (const tiles::TileRange& range : region.ranges)
    for (std::int64_t id = range.first; id < range.end; ++id) {
      ids.push_back(id);
      full.push_back(range.full ? 1 : 0);
    }
  // Rows inside, by the tile's place in IDS.
  std::vector<std::uint64_t> inside(ids.size(), 0);
  // Each call writes only its own place of INSIDE, so the threads need no lock. A tile that gets
  // no call keeps its 0.
  index_files(store, m, listed, x, ids, [&](std::size_t k, const PositionsEntry& e) {
    if (full[k]) {
      inside[k] = e.rows;
      return;
    }
    std::uint64_t n = 0;
    // Threads can share the index's one descriptor, since each read names its own offset.
    for (const PositionRecord& r : read_tile_positions(x, e))
      n += tiles::contains(region.region, r.ra, r.dec);
    inside[k] = n;
  });
  std::uint64_t rows = 0;
  for (const std::uint64_t n : inside) rows += n;
  return rows;
}

}  // namespace

// The cone is the one region here with a centre, so only it can give the distance column.
SelectRegion cone_region(double ra, double dec, double radius) {
  SelectRegion r = region_of(tiles::cone_shape(ra, dec, radius), "cone");
  r.has_distance = true;
  r.centre_ra = ra;
  r.centre_dec = dec;
  return r;
}

SelectRegion box_region(double ra_min, double ra_max, double dec_min, double dec_max) {
  return region_of(tiles::box_shape(ra_min, ra_max, dec_min, dec_max), "box");
}

// Takes a region already made by make_region, so nothing is left to fail but its tiles are still
// to be found.
SelectRegion shape_region(const tiles::Region& region) {
  SelectRegion r;
  r.region = region;
  tiles::region_tiles(region, r.ranges, true);
  return r;
}

// Returns the number of rows inside, and unless only counting sends OUT the header and then the
// rows tile by tile, in the order of the region's ranges. An error in a later tile comes after
// earlier tiles have gone out.
std::uint64_t select_rows(const std::string& store, const SelectRegion& region,
                          const SelectOptions& options, const ByteSink& out) {
  const Manifest m = read_manifest(store);
  // Asking for distances from a region without a centre is not an error; the column is left out.
  const bool distance = options.distance && region.has_distance;
  if (!options.count) {
    const std::string header = m.header + (distance ? ",distance_deg\n" : "\n");
    out(header.data(), header.size());
  }
  std::uint64_t rows = 0;
  // The indexes' parts for the region's tiles only.
  const ListedFiles listed = listed_files(store, m, region.ranges);
  const std::optional<PositionsIndex> positions = store_positions(store, m, region.ranges);
  // Without a position index the count goes through the loop below, which reads the tile files but
  // writes nothing.
  if (options.count && positions) return count_from_index(store, m, listed, *positions, region);
  StoreFileRows file;
  std::string text;
  for (const tiles::TileRange& range : region.ranges) {
    for (std::int64_t id = range.first; id < range.end; ++id) {
      // A distance has to be worked out for each row, so with it even a tile wholly inside takes
      // the slower path.
      if (range.full && !distance) {
        // Wholly inside: copied whole, its header, rows and their fields
        // checked first (positions not read).
        std::size_t start = 0;
        if (!read_tile_file(store, m, listed, id, file.bytes, start)) continue;
        const char* const first = file.bytes.data() + start;
        const char* const end = file.bytes.data() + file.bytes.size();
        // Must come before the write, so that a file that fails its check sends out nothing.
        rows += check_tile_file_rows(store, m, listed, id, file.bytes, start);
        if (!options.count) out(first, static_cast<std::size_t>(end - first));
        continue;
      }
      // Every row read and checked before any is written: no byte of a
      // damaged file goes out.
      if (!read_tile_rows(store, m, listed, id, file, positions ? &*positions : nullptr)) continue;
      // One buffer serves all tiles and goes out once a tile, not once a row.
      text.clear();
      for (std::size_t i = 0; i < file.start.size(); ++i) {
        const double a = file.ra[i], d = file.dec[i];
        if (!tiles::contains(region.region, a, d)) continue;
        ++rows;
        if (options.count) continue;
        // The row's own bytes are copied, so its numbers keep the form they have in the store; the
        // line's end is added after the distance.
        text.append(file.bytes, file.start[i], file.size[i]);
        if (distance) {
          const double dist = tiles::separation_degrees(region.centre_ra, region.centre_dec, a, d);
          // to_chars writes the shortest digits that read back as the same double, at most 24
          // characters, and no closing null.
          char number[32];
          text.push_back(',');
          text.append(number, std::to_chars(number, number + sizeof number, dist).ptr);
        }
        text.push_back('\n');
      }
      if (!text.empty()) out(text.data(), text.size());
    }
  }
  return rows;
}

// A null REGION means every row of the store. The three vectors returned run side by side, one
// place a row.
RowPositions select_positions(const std::string& store, const SelectRegion* region) {
  const Manifest m = read_manifest(store);
  const ListedFiles listed =
      region == nullptr ? listed_files(store, m) : listed_files(store, m, region->ranges);
  const std::optional<PositionsIndex> positions =
      region == nullptr ? store_positions(store, m) : store_positions(store, m, region->ranges);
  std::vector<tiles::TileRange> every;
  if (region == nullptr) {
    // Every tile file that has rows, as the indexes list them.
    std::vector<std::int64_t> ids;
    if (positions) {
      for (const PositionsEntry& e : positions->entries)
        ids.push_back(static_cast<std::int64_t>(e.tile_id));
    } else {
      // Without a position index, the row counts of the listed files tell which tiles have any.
      for (std::size_t id = 0; id < listed.size; ++id)
        if (listed.rows[id] > 0) ids.push_back(static_cast<std::int64_t>(id));
    }
    // Each tile becomes a range of its own marked full, so the loop below serves both cases.
    for (const std::int64_t id : ids) every.push_back(tiles::TileRange{id, id + 1, true});
  }
  RowPositions out;
  StoreFileRows file;
  std::vector<PositionRecord> records;
  auto keep = [&](std::int64_t id, double ra, double dec, bool full) {
    // FULL must be tested first: with a null REGION every range is full, and that alone keeps the
    // pointer from being followed.
    if (!full && !tiles::contains(region->region, ra, dec)) return;
    out.tile_id.push_back(id);
    out.ra.push_back(ra);
    out.dec.push_back(dec);
  };
  for (const tiles::TileRange& range : region != nullptr ? region->ranges : every) {
    for (std::int64_t id = range.first; id < range.end; ++id) {
      // The index gives positions without parsing any text; otherwise they come from the rows of
      // the tile files.
      if (positions) {
        std::uint64_t n = 0;
        if (!read_index_rows(store, m, listed, *positions, id, false, records, n)) continue;
        for (const PositionRecord& r : records) keep(id, r.ra, r.dec, range.full);
      } else {
        if (!read_tile_rows(store, m, listed, id, file)) continue;
        for (std::size_t i = 0; i < file.ra.size(); ++i)
          keep(id, file.ra[i], file.dec[i], range.full);
      }
    }
  }
  return out;
}

}  // namespace engine
