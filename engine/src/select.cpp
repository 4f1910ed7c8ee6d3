// The rows of a region of a store.
#include "engine/select.h"

#include <charconv>
#include <span>
#include <vector>

#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/store_files.h"
#include "os.h"
#include "tiles/separation.h"

namespace engine {

namespace {

SelectRegion region_of(const tiles::Shape& shape, const char* what) {
  SelectRegion r;
  const tiles::RegionFailure f = tiles::make_region(std::span(&shape, 1), r.region);
  if (f.error != tiles::RegionError::none)
    throw Error(ErrorKind::usage, std::string(what) + ": " + tiles::region_error_text(f.error));
  tiles::region_tiles(r.region, r.ranges, true);
  return r;
}

}  // namespace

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

SelectRegion shape_region(const tiles::Region& region) {
  SelectRegion r;
  r.region = region;
  tiles::region_tiles(region, r.ranges, true);
  return r;
}

std::uint64_t select_rows(const std::string& store, const SelectRegion& region,
                          const SelectOptions& options, const ByteSink& out) {
  const Manifest m = read_manifest(store);
  const bool distance = options.distance && region.has_distance;
  if (!options.count) {
    const std::string header = m.header + (distance ? ",distance_deg\n" : "\n");
    out(header.data(), header.size());
  }
  std::uint64_t rows = 0;
  std::string data;
  std::string line;
  for (const tiles::TileRange& range : region.ranges) {
    for (std::int64_t id = range.first; id < range.end; ++id) {
      const std::string path = group_path(store, static_cast<std::uint32_t>(id));
      if (!read_whole_file(path, data)) continue;  // a file with no rows is not made
      const char* p = data.data();
      const char* const end = p + data.size();
      const char* first = next_row_start(p, end);
      if (first == nullptr) continue;
      if (range.full && !distance) {
        if (!options.count) out(first, static_cast<std::size_t>(end - first));
        // Rows are counted by their line ends: each row ends in LF.
        for (const char* q = first; q < end && (q = next_row_start(q, end)) != nullptr;) ++rows;
        continue;
      }
      for (const char* q = first; q < end;) {
        const RowScan s = scan_row(q, end, true, m.ra_field, m.dec_field);
        double a, d;
        if (s.status == RowStatus::ok && read_degrees(s.a, a) && read_degrees(s.b, d) &&
            tiles::contains(region.region, a, d)) {
          ++rows;
          if (!options.count) {
            line.assign(q, s.row_end);
            if (distance) {
              const double dist =
                  tiles::separation_degrees(region.centre_ra, region.centre_dec, a, d);
              char text[32];
              line.push_back(',');
              line.append(text, std::to_chars(text, text + sizeof text, dist).ptr);
            }
            line.push_back('\n');
            out(line.data(), line.size());
          }
        }
        q = s.next;
      }
    }
  }
  return rows;
}

}  // namespace engine
