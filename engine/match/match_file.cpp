// The rows of a store file organised for matching: match_file (match.h).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "fp_scope.h"
#include "separation.h"

namespace engine {

namespace {

// Rows a zone: about 4 times the square root of the rows, at least 32.
std::size_t zone_rows(std::size_t rows) {
  const auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(rows)));
  return std::max<std::size_t>(32, 4 * root);
}

[[gnu::noinline]] void organise(const double* ra, const double* dec, std::size_t rows,
                                MatchFile& f) {
  using namespace match_detail;
  std::vector<std::uint64_t> order;
  order.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i)
    if (usable(ra[i], dec[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [dec](std::uint64_t a, std::uint64_t b) { return dec[a] < dec[b]; });
  // Zones of consecutive declinations, each then sorted by right ascension.
  const std::size_t per_zone = zone_rows(order.size());
  for (std::size_t first = 0; first < order.size(); first += per_zone) {
    const std::size_t end = std::min(order.size(), first + per_zone);
    f.zones.push_back(MatchZone{dec[order[first]], dec[order[end - 1]], first, end});
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                     order.begin() + static_cast<std::ptrdiff_t>(end),
                     [ra](std::uint64_t a, std::uint64_t b) { return ra[a] < ra[b]; });
  }
  f.ra.resize(order.size());
  f.entries.resize(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint64_t i = order[k];
    const Point p = point_of(ra[i], dec[i]);
    f.ra[k] = ra[i];
    f.entries[k] = MatchEntry{p.x, p.y, p.z, p.ra, dec[i], p.sin_dec, p.cos_dec, i};
    if (!(ra[i] >= 0.0 && ra[i] < 360.0)) f.ra_in_turn = false;
  }
  f.rows = rows;
}

}  // namespace

MatchFile match_file(std::span<const double> ra_deg, std::span<const double> dec_deg) {
  MatchFile f;
  if (ra_deg.size() != dec_deg.size()) return f;
  tiles::FpScope scope;
  organise(ra_deg.data(), dec_deg.data(), ra_deg.size(), f);
  return f;
}

}  // namespace engine
