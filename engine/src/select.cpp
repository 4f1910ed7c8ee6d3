// The rows of a region of a store.
#include "engine/select.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/store_files.h"
#include "os.h"
#include "tiles/fp_scope.h"

namespace engine {

namespace {

constexpr double kRadians = 3.141592653589793 / 180.0;

void check(tiles::RegionError e, const char* what) {
  if (e != tiles::RegionError::none) {
    throw Error(ErrorKind::usage, std::string(what) + ": " + tiles::region_error_text(e));
  }
}

}  // namespace

SelectRegion cone_region(double ra, double dec, double radius) {
  SelectRegion r;
  check(tiles::cone_tiles(ra, dec, radius, r.ranges, true), "cone");
  r.has_distance = true;
  r.contains = [ra, dec, radius](double a, double d, double& distance) {
    const tiles::FpScope scope;
    const double d1 = dec * kRadians, d2 = d * kRadians, dra = (a - ra) * kRadians;
    const double c1 = std::cos(d1), s1 = std::sin(d1), c2 = std::cos(d2), s2 = std::sin(d2);
    const double cd = std::cos(dra), sd = std::sin(dra);
    const double x = c2 * sd;
    const double y = c1 * s2 - s1 * c2 * cd;
    const double z = s1 * s2 + c1 * c2 * cd;
    distance = std::atan2(std::sqrt(x * x + y * y), z) / kRadians;
    return distance <= radius;
  };
  return r;
}

SelectRegion box_region(double ra_min, double ra_max, double dec_min, double dec_max) {
  SelectRegion r;
  check(tiles::box_tiles(ra_min, ra_max, dec_min, dec_max, r.ranges, true), "box");
  const double lo = ra_min == 360 ? 0 : ra_min;
  r.contains = [lo, ra_max, dec_min, dec_max](double a, double d, double& distance) {
    const tiles::FpScope scope;
    distance = 0;
    if (!(d >= dec_min && d <= dec_max)) return false;
    if (lo <= ra_max) return a >= lo && a <= ra_max;
    return a >= lo || a <= ra_max;
  };
  return r;
}

SelectRegion shape_region(const tiles::Region& region) {
  SelectRegion r;
  tiles::region_tiles(region, r.ranges, true);
  r.contains = [region](double a, double d, double& distance) {
    distance = 0;
    return tiles::contains(region, a, d);
  };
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
        double a, d, dist = 0;
        if (s.status == RowStatus::ok && read_degrees(s.a, a) && read_degrees(s.b, d) &&
            region.contains(a, d, dist)) {
          ++rows;
          if (!options.count) {
            line.assign(q, s.row_end);
            if (distance) {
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
