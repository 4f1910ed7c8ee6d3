// The rows of a store file organised for matching: match_file (match.h).
#include <algorithm>
#include <numeric>

#include "fp_scope.h"
#include "separation.h"

namespace engine {

namespace {

[[gnu::noinline]] void organise(const double* ra, const double* dec, std::size_t rows,
                                MatchFile& f) {
  using namespace match_detail;
  std::vector<std::uint64_t> order;
  order.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i)
    if (usable(ra[i], dec[i])) order.push_back(i);
  // Equal declinations keep file order: a stable sort.
  std::stable_sort(order.begin(), order.end(),
                   [dec](std::uint64_t a, std::uint64_t b) { return dec[a] < dec[b]; });
  f.dec.resize(order.size());
  f.entries.resize(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint64_t i = order[k];
    const Point p = point_of(ra[i], dec[i]);
    f.dec[k] = dec[i];
    f.entries[k] = MatchEntry{p.x, p.y, p.z, p.ra, p.sin_dec, p.cos_dec, i};
  }
  f.rows = rows;
}

}  // namespace

MatchFile match_file(const double* ra_deg, const double* dec_deg, std::size_t rows) {
  MatchFile f;
  tiles::FpScope scope;
  organise(ra_deg, dec_deg, rows, f);
  return f;
}

}  // namespace engine
