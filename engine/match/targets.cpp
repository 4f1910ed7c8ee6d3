// The store files a left position is matched against: target_files
// (match.h).
#include <algorithm>
#include <cmath>

#include "engine/match.h"
#include "tiles/fp_scope.h"
#include "tiles/bounds.h"
#include "tiles/regions.h"
#include "tiles/store.h"

namespace engine {

namespace {

constexpr double RADIANS_PER_DEGREE = 3.141592653589793 / 180.0;
// Far above the rounding of the test below, far below any radius that
// matters.
constexpr double SLACK_DEG = 1e-9;

// The radius of the quick test, with its slack, in degrees, and its sine
// (taken once for many positions).
struct Reach {
  double deg;
  double sin;
};

Reach reach_of(double radius_deg) {
  const double reach = radius_deg + SLACK_DEG;
  return Reach{reach, std::sin(reach * RADIANS_PER_DEGREE)};
}

// True when the position is farther than the reach from every edge of its
// file, an ordinary one.
[[gnu::noinline]] bool inside_own(std::int64_t own, double ra, double dec, const Reach& reach) {
  const tiles::TileFile f = tiles::tile_of_id(own);
  if (f.band >= tiles::BANDS) return false;
  tiles::TileBounds b{};
  tiles::tile_bounds(f, b);
  if (dec - b.dec_min <= reach.deg || b.dec_max - dec <= reach.deg) return false;
  // A cell is a quarter of a degree wide: both offsets below 90 degrees.
  const double gap = std::fmin(ra - b.ra_min, b.ra_max - ra);
  const double cos_dec = std::cos(dec * RADIANS_PER_DEGREE);
  return cos_dec * std::sin(gap * RADIANS_PER_DEGREE) > reach.sin;
}

// The files of a position that is not alone in its own, appended to IDS.
void files_within(std::int64_t own, double ra, double dec, double radius_deg,
                  std::vector<std::int64_t>& ids) {
  const std::size_t first = ids.size();
  std::vector<tiles::TileRange> ranges;
  tiles::cone_tiles(ra, dec, radius_deg, ranges);
  bool has_own = false;
  for (const tiles::TileRange& t : ranges) {
    for (std::int64_t id = t.first; id < t.end; ++id) {
      if (id == own) has_own = true;
      ids.push_back(id);
    }
  }
  // The own file holds the position itself: always searched.
  if (!has_own) {
    ids.push_back(own);
    std::sort(ids.begin() + static_cast<std::ptrdiff_t>(first), ids.end());
  }
}

}  // namespace

void target_files(std::int64_t own, double ra, double dec, double radius_deg,
                  std::vector<std::int64_t>& ids) {
  ids.clear();
  bool alone = false;
  {
    tiles::FpScope scope;
    alone = inside_own(own, tiles::pin(ra), tiles::pin(dec), reach_of(tiles::pin(radius_deg)));
  }
  if (alone) {
    ids.push_back(own);
    return;
  }
  files_within(own, ra, dec, radius_deg, ids);
}

void target_files_of(std::span<const std::int64_t> own, std::span<const double> ra,
                     std::span<const double> dec, double radius_deg, std::vector<std::int64_t>& ids,
                     std::vector<std::size_t>& ends) {
  ids.clear();
  ends.clear();
  const std::size_t n = std::min({own.size(), ra.size(), dec.size()});
  // First the quick test of every position, in one environment: ends holds
  // 1 for a position alone in its file meanwhile.
  ends.resize(n);
  {
    tiles::FpScope scope;
    const Reach reach = reach_of(tiles::pin(radius_deg));
    for (std::size_t i = 0; i < n; ++i)
      ends[i] = own[i] >= 0 && inside_own(own[i], tiles::pin(ra[i]), tiles::pin(dec[i]), reach);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (own[i] >= 0) {
      if (ends[i] != 0) {
        ids.push_back(own[i]);
      } else {
        files_within(own[i], ra[i], dec[i], radius_deg, ids);
      }
    }
    ends[i] = ids.size();
  }
}

}  // namespace engine
