// The rows of a store file organised for matching: match_file (match.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tiles/fp_scope.h"
#include "separation.h"

namespace engine {

namespace {

// Rows a zone: about 4 times the square root of the rows, at least 32.
std::size_t zone_rows(std::size_t rows) {
  const auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(rows)));
  return std::max<std::size_t>(32, 4 * root);
}

// A row's key in one of the sorts: the coordinate, then the row (the order
// of equal coordinates does not change what a search finds, but the order
// stays deterministic).
struct Keyed {
  double v;
  std::uint64_t row;
};

bool keyed_before(const Keyed& a, const Keyed& b) {
  return a.v < b.v || (a.v == b.v && a.row < b.row);
}

// The bin of V among BINS equal bins of [least, least + span]: monotone in
// V, so that bins hold increasing, disjoint ranges. A SCALE of 0 (a span of
// 0, or one too small to divide) puts everything in the first bin.
std::size_t bin_of(double v, double least, double scale, std::size_t bins) {
  const double t = (v - least) * scale;
  return t < static_cast<double>(bins) ? static_cast<std::size_t>(t) : bins - 1;
}

double bin_scale(double least, double most, std::size_t bins) {
  const double span = most - least;
  if (!(span > 0.0 && std::isfinite(span))) return 0.0;
  const double scale = static_cast<double>(bins) / span;
  return std::isfinite(scale) ? scale : 0.0;
}

// Moves KEYS[first, end) into order by their bins of V (stable), through
// TMP; returns the size of the largest bin.
template <class BinOf>
std::size_t bin_sort(std::vector<Keyed>& keys, std::vector<Keyed>& tmp, std::size_t first,
                     std::size_t end, std::size_t bins, std::vector<std::size_t>& count,
                     BinOf&& bin) {
  count.assign(bins + 1, 0);
  for (std::size_t k = first; k < end; ++k) ++count[bin(keys[k]) + 1];
  std::size_t largest = 0;
  for (std::size_t b = 1; b <= bins; ++b) {
    largest = std::max(largest, count[b]);
    count[b] += count[b - 1];
  }
  tmp.resize(end - first);
  for (std::size_t k = first; k < end; ++k) tmp[count[bin(keys[k])]++] = keys[k];
  std::copy(tmp.begin(), tmp.end(), keys.begin() + static_cast<std::ptrdiff_t>(first));
  return largest;
}

// Sorts KEYS[first, end), already in order of coarse bins whose largest
// holds LARGEST keys: by insertion while bins are small (few keys move far),
// otherwise by a full sort.
void finish_sort(std::vector<Keyed>& keys, std::size_t first, std::size_t end,
                 std::size_t largest) {
  const auto b = keys.begin() + static_cast<std::ptrdiff_t>(first);
  const auto e = keys.begin() + static_cast<std::ptrdiff_t>(end);
  if (largest > 16) {
    std::sort(b, e, keyed_before);
    return;
  }
  for (auto i = b + (b != e ? 1 : 0); i < e; ++i) {
    const Keyed k = *i;
    auto j = i;
    for (; j != b && keyed_before(k, *(j - 1)); --j) *j = *(j - 1);
    *j = k;
  }
}

[[gnu::noinline]] void organise(const double* ra, const double* dec, std::size_t rows,
                                MatchFile& f) {
  using namespace match_detail;
  std::vector<Keyed> order, tmp;
  std::vector<std::size_t> count;
  order.reserve(rows);
  double dec_least = 90.0, dec_most = -90.0;
  for (std::size_t i = 0; i < rows; ++i) {
    if (!usable(ra[i], dec[i])) continue;
    order.push_back(Keyed{dec[i], i});
    dec_least = std::min(dec_least, dec[i]);
    dec_most = std::max(dec_most, dec[i]);
  }
  const std::size_t n = order.size();
  // Zones: bins of equal height in declination, about zone_rows rows each
  // when the rows are spread evenly; rows bunched into few declinations
  // make zones of equal counts instead.
  const std::size_t per_zone = zone_rows(n);
  const std::size_t zones = (n + per_zone - 1) / per_zone;
  std::vector<std::size_t> zone_end;
  if (n > 0) {
    const double scale = bin_scale(dec_least, dec_most, zones);
    const std::size_t largest = bin_sort(order, tmp, 0, n, zones, count, [&](const Keyed& k) {
      return bin_of(k.v, dec_least, scale, zones);
    });
    if (largest <= 4 * per_zone) {
      for (std::size_t z = 0; z < zones; ++z)
        if (count[z] > (zone_end.empty() ? 0 : zone_end.back())) zone_end.push_back(count[z]);
    } else {
      std::sort(order.begin(), order.end(), keyed_before);
      for (std::size_t end = per_zone; end - per_zone < n; end += per_zone)
        zone_end.push_back(std::min(n, end));
    }
  }
  // Each zone sorted by right ascension: bins of about a row each, then
  // insertion.
  std::size_t first = 0;
  for (const std::size_t end : zone_end) {
    double zone_dec_least = order[first].v, zone_dec_most = order[first].v;
    double ra_least = ra[order[first].row], ra_most = ra_least;
    for (std::size_t k = first; k < end; ++k) {
      zone_dec_least = std::min(zone_dec_least, order[k].v);
      zone_dec_most = std::max(zone_dec_most, order[k].v);
      order[k].v = ra[order[k].row];
      ra_least = std::min(ra_least, order[k].v);
      ra_most = std::max(ra_most, order[k].v);
    }
    f.zones.push_back(MatchZone{zone_dec_least, zone_dec_most, first, end});
    const std::size_t bins = end - first;
    const double scale = bin_scale(ra_least, ra_most, bins);
    const std::size_t largest = bin_sort(order, tmp, first, end, bins, count, [&](const Keyed& k) {
      return bin_of(k.v, ra_least, scale, bins);
    });
    finish_sort(order, first, end, largest);
    first = end;
  }
  f.ra.resize(n);
  f.entries.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t i = order[k].row;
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
