// Left positions against store files: match_nearest and match_all
// (match.h).
#include <algorithm>
#include <type_traits>

#include "tiles/fp_scope.h"
#include "separation.h"

namespace engine {

namespace {

using namespace match_detail;

// Store order of two finds of one left position at the same separation.
bool before(std::uint32_t file_a, std::uint64_t row_a, std::uint32_t file_b, std::uint64_t row_b) {
  return file_a != file_b ? file_a < file_b : row_a < row_b;
}

// Calls each_left(i, found_in) for every usable left position i, where
// found_in(found) calls found(file, row, separation) for every store row
// within the radius of it, file by file in store order. Files is a span of
// MatchFile* (organised) or of MatchRows (as they are). False for a radius
// that is not accepted.
template <class Files, class EachLeft>
bool for_each_left(Files files, const double* ra, const double* dec, std::size_t count,
                   double radius, EachLeft&& each_left) {
  if (!radius_ok(radius)) return false;
  const Reach r = reach_of(radius);
  for (std::size_t i = 0; i < count; ++i) {
    if (!usable(ra[i], dec[i])) continue;
    const Point p = point_of(ra[i], dec[i]);
    const Band b = band_of(ra[i], dec[i], r);
    each_left(i, [&](auto&& found) {
      for (std::size_t k = 0; k < files.size(); ++k) {
        const auto file = static_cast<std::uint32_t>(k);
        const auto found_here = [&](std::uint64_t row, double s) { found(file, row, s); };
        if constexpr (std::is_same_v<Files, std::span<const MatchRows>>) {
          search_rows(files[k], p, b, r, found_here);
        } else {
          search_file(*files[k], p, b, r, found_here);
        }
      }
    });
  }
  return true;
}

template <class Files>
[[gnu::noinline]] bool nearest(Files files, const double* ra, const double* dec, std::size_t count,
                               double radius, std::vector<MatchFound>& out) {
  return for_each_left(files, ra, dec, count, radius, [&](std::size_t i, auto&& found_in) {
    MatchFound best{i, 0, 0, 0.0};
    bool any = false;
    found_in([&](std::uint32_t file, std::uint64_t row, double s) {
      if (!any || s < best.separation_deg ||
          (s == best.separation_deg && before(file, row, best.file, best.row))) {
        best = MatchFound{i, file, row, s};
        any = true;
      }
    });
    if (any) out.push_back(best);
  });
}

template <class Files>
[[gnu::noinline]] bool all(Files files, const double* ra, const double* dec, std::size_t count,
                           double radius, std::vector<MatchFound>& out) {
  return for_each_left(files, ra, dec, count, radius, [&](std::size_t i, auto&& found_in) {
    const std::size_t first = out.size();
    found_in([&](std::uint32_t file, std::uint64_t row, double s) {
      out.push_back(MatchFound{i, file, row, s});
    });
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const MatchFound& a, const MatchFound& b) {
                if (a.separation_deg != b.separation_deg)
                  return a.separation_deg < b.separation_deg;
                return before(a.file, a.row, b.file, b.row);
              });
  });
}

// The library's entry: arguments checked, the floating-point environment
// set, then nearest or all.
template <class Files>
bool run(Files files, std::span<const double> ra_deg, std::span<const double> dec_deg,
         double radius_deg, bool every, std::vector<MatchFound>& out) {
  out.clear();
  if (ra_deg.size() != dec_deg.size()) return false;
  tiles::FpScope scope;
  const double radius = tiles::pin(radius_deg);
  return every ? all(files, ra_deg.data(), dec_deg.data(), ra_deg.size(), radius, out)
               : nearest(files, ra_deg.data(), dec_deg.data(), ra_deg.size(), radius, out);
}

}  // namespace

bool match_nearest(std::span<const MatchFile* const> files, std::span<const double> ra_deg,
                   std::span<const double> dec_deg, double radius_deg,
                   std::vector<MatchFound>& out) {
  return run(files, ra_deg, dec_deg, radius_deg, false, out);
}

bool match_all(std::span<const MatchFile* const> files, std::span<const double> ra_deg,
               std::span<const double> dec_deg, double radius_deg, std::vector<MatchFound>& out) {
  return run(files, ra_deg, dec_deg, radius_deg, true, out);
}

bool match_rows_nearest(std::span<const MatchRows> files, std::span<const double> ra_deg,
                        std::span<const double> dec_deg, double radius_deg,
                        std::vector<MatchFound>& out) {
  return run(files, ra_deg, dec_deg, radius_deg, false, out);
}

bool match_rows_all(std::span<const MatchRows> files, std::span<const double> ra_deg,
                    std::span<const double> dec_deg, double radius_deg,
                    std::vector<MatchFound>& out) {
  return run(files, ra_deg, dec_deg, radius_deg, true, out);
}

}  // namespace engine
