// The great-circle distance of the matching, and the search of a store file
// for one left position. Internal to the matching; every function here runs
// inside the library's floating-point environment (FpScope), which the
// callers set.
#ifndef ENGINE_MATCH_SEPARATION_H
#define ENGINE_MATCH_SEPARATION_H

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "engine/match.h"
#include "tiles/separation.h"

namespace engine::match_detail {

inline constexpr double RADIANS_PER_DEGREE = 3.141592653589793 / 180.0;

// A position as the search needs it.
struct Point {
  double ra;
  double sin_dec, cos_dec;
  double x, y, z;
};

// True for a position that can match: a finite right ascension and a
// declination in [-90, 90].
inline bool usable(double ra, double dec) {
  return std::isfinite(ra) && dec >= -90.0 && dec <= 90.0;
}

// The position's declination as the one distance takes it
// (tiles/separation.h: a pole is one point), and its unit vector for the
// quick tests.
inline Point point_of(double ra, double dec) {
  const double a = ra * RADIANS_PER_DEGREE;
  const tiles::DecSinCos d = tiles::dec_sin_cos(dec);
  return Point{ra, d.s, d.c, d.c * std::cos(a), d.c * std::sin(a), d.s};
}

// Separation in degrees: the one distance of every reader
// (tiles::separation), the left position first.
inline double separation(double ra1, double s1, double c1, double ra2, double s2, double c2) {
  return tiles::separation(ra1, tiles::DecSinCos{s1, c1}, ra2, tiles::DecSinCos{s2, c2});
}

// The radius of a search: degrees, the square of a chord a little longer
// than the radius's, for a quick test before the exact separation, and the
// sine of the radius with the band's slack, for the band's width.
struct Reach {
  double deg;
  double chord2;
  double sin_band;
};

// Slack of the quick tests: far above their rounding (some 1e-15), far
// below anything that matters (1e-9 degrees is 3.6e-6 arcseconds).
inline constexpr double BAND_SLACK_DEG = 1e-9;
inline constexpr double CHORD_SLACK = 1e-11;

inline Reach reach_of(double radius_deg) {
  const double c = 2.0 * std::sin(radius_deg * RADIANS_PER_DEGREE / 2.0) + CHORD_SLACK;
  const double band = radius_deg + BAND_SLACK_DEG;
  return Reach{radius_deg, c * c, std::sin(band * RADIANS_PER_DEGREE)};
}

// Where a left position looks: the band of declinations [lo, hi], and
// unless whole, the right ascensions within half_width degrees of ra.
struct Band {
  double lo, hi;
  double ra, half_width;
  bool whole;
};

// Above this ratio sin r / cos dec, the cone's half-width in right
// ascension is not worth computing (its asin grows fast): zones are looked
// at whole.
inline constexpr double WIDTH_RATIO_LIMIT = 0.9;

// The band of the cone of radius r round (ra, dec). The half-width of a
// cone that does not reach a pole is asin(sin r / cos dec): a margin far
// above its rounding is added.
inline Band band_of(double ra, double dec, const Reach& r) {
  const double reach = r.deg + BAND_SLACK_DEG;
  Band b{dec - reach, dec + reach, ra, 0.0, true};
  if (!(ra >= 0.0 && ra <= 360.0) || std::fabs(dec) + reach >= 90.0) return b;
  const double ratio = r.sin_band / std::cos(std::fabs(dec) * RADIANS_PER_DEGREE);
  if (!(ratio < WIDTH_RATIO_LIMIT)) return b;
  b.half_width = std::asin(ratio) / RADIANS_PER_DEGREE * (1.0 + 1e-9) + BAND_SLACK_DEG;
  b.whole = false;
  return b;
}

// The right ascensions [a, c] of a band's window shifted by SHIFT degrees
// (0, or a turn either way, across 0): false when none is in [0, 360).
inline bool window_of(const Band& b, double shift, double& a, double& c) {
  a = b.ra - b.half_width + shift;
  c = b.ra + b.half_width + shift;
  return !(c < 0.0 || a >= 360.0);
}
inline constexpr double WINDOW_SHIFTS[] = {0.0, 360.0, -360.0};

// Calls found(e.row, separation) when a store row in the band is within the
// radius of p: the chord test, then the exact separation.
template <class Found>
inline void test_entry(const MatchEntry& e, const Point& p, const Reach& r, Found&& found) {
  const double dx = e.x - p.x, dy = e.y - p.y, dz = e.z - p.z;
  if (dx * dx + dy * dy + dz * dz > r.chord2) return;
  const double s = separation(p.ra, p.sin_dec, p.cos_dec, e.ra, e.sin_dec, e.cos_dec);
  if (s <= r.deg) found(e.row, s);
}

// Calls found(row, separation) for every row of the file within the radius
// of p (band b of its declination and right ascension).
template <class Found>
inline void search_file(const MatchFile& f, const Point& p, const Band& b, const Reach& r,
                        Found&& found) {
  const auto check = [&](std::size_t i) {
    const MatchEntry& e = f.entries[i];
    if (e.dec < b.lo || e.dec > b.hi) return;
    test_entry(e, p, r, found);
  };
  // The first zone whose declinations reach the band.
  const auto z0 = std::lower_bound(f.zones.begin(), f.zones.end(), b.lo,
                                   [](const MatchZone& z, double lo) { return z.dec_max < lo; });
  for (auto z = z0; z != f.zones.end() && z->dec_min <= b.hi; ++z) {
    if (b.whole || !f.ra_in_turn) {
      for (std::size_t i = z->first; i < z->end; ++i) check(i);
      continue;
    }
    for (const double shift : WINDOW_SHIFTS) {
      double a = 0.0, c = 0.0;
      if (!window_of(b, shift, a, c)) continue;
      const auto first = f.ra.begin() + static_cast<std::ptrdiff_t>(z->first);
      const auto end = f.ra.begin() + static_cast<std::ptrdiff_t>(z->end);
      for (auto i = std::lower_bound(first, end, a); i != end && *i <= c; ++i)
        check(static_cast<std::size_t>(i - f.ra.begin()));
    }
  }
}

// The rows from + j, j in [0, 4), whose declination is in [lo, hi], as the
// bits 1 << j (a NaN is in no band).
inline unsigned rows_in_band4(const double* dec, double lo, double hi) {
  const __m128d l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
  const __m128d a = _mm_loadu_pd(dec), c = _mm_loadu_pd(dec + 2);
  const __m128d in_a = _mm_and_pd(_mm_cmpge_pd(a, l), _mm_cmple_pd(a, h));
  const __m128d in_c = _mm_and_pd(_mm_cmpge_pd(c, l), _mm_cmple_pd(c, h));
  return static_cast<unsigned>(_mm_movemask_pd(in_a)) | static_cast<unsigned>(_mm_movemask_pd(in_c))
                                                            << 2;
}

// Calls found(row, separation) for every row of a file not organised that
// is within the radius of p: the same rows, tested the same way, as
// search_file gives for the file organised (each row's entry made as
// match_file makes it). Most rows lie outside the band: their declinations
// are compared four at a time, and only the rows inside are looked at.
template <class Found>
inline void search_rows(const MatchRows& f, const Point& p, const Band& b, const Reach& r,
                        Found&& found) {
  const std::size_t n = f.ra_deg.size() == f.dec_deg.size() ? f.ra_deg.size() : 0;
  const auto check = [&](std::size_t k) {
    const double ra = f.ra_deg[k], dec = f.dec_deg[k];
    if (!usable(ra, dec) || dec < b.lo || dec > b.hi) return;
    if (!b.whole && ra >= 0.0 && ra < 360.0) {
      bool in = false;
      for (const double shift : WINDOW_SHIFTS) {
        double a = 0.0, c = 0.0;
        in = in || (window_of(b, shift, a, c) && ra >= a && ra <= c);
      }
      if (!in) return;
    }
    const Point e = point_of(ra, dec);
    test_entry(MatchEntry{e.x, e.y, e.z, e.ra, dec, e.sin_dec, e.cos_dec, k}, p, r, found);
  };
  const double* const dec = f.dec_deg.data();
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4)
    for (unsigned in = rows_in_band4(dec + k, b.lo, b.hi); in != 0; in &= in - 1)
      check(k + static_cast<std::size_t>(std::countr_zero(in)));
  for (; k < n; ++k) check(k);
}

// Radius accepted by the searches: [0, 180], not NaN.
inline bool radius_ok(double radius_deg) { return radius_deg >= 0.0 && radius_deg <= 180.0; }

}  // namespace engine::match_detail

#endif
