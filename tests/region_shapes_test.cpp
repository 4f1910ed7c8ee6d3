// Polygons, ellipses and regions of several shapes: every file of the rows
// they reach checked against a reference worked out here in long double
// (vertices inside a file, edges crossing its exact bounds, the inside by
// the triangle fan), positions sampled densely near the boundary and inside
// every file returned, and the agreement of contains with the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "caller_mxcsr.h"
#include "tiles/bounds.h"
#include "tiles/cells.h"
#include "tiles/regions.h"
#include "tiles/store.h"

namespace {

using namespace tiles;
using LD = long double;

constexpr LD PI_L = 3.141592653589793238462643383279502884L;
constexpr LD DEG = PI_L / 180;

struct V {
  LD x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(LD k, V a) { return {k * a.x, k * a.y, k * a.z}; }
LD dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(V a) { return (1 / std::sqrt(dot(a, a))) * a; }
V vec(LD ra, LD dec) {
  return {std::cos(dec * DEG) * std::cos(ra * DEG), std::cos(dec * DEG) * std::sin(ra * DEG),
          std::sin(dec * DEG)};
}
LD ra_of(V v) {
  LD r = std::atan2(v.y, v.x) / DEG;
  return r < 0 ? r + 360 : r;
}

// ---------------------------------------------------------------------------
// The reference polygon.

struct RefPolygon {
  std::vector<V> v;
  LD area_left = 0;
  bool flip = false;

  RefPolygon(const std::vector<double>& ra, const std::vector<double>& dec, bool complement) {
    for (std::size_t i = 0; i < ra.size(); ++i) v.push_back(vec(ra[i], dec[i]));
    const std::size_t n = v.size();
    LD turning = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const V p = v[(i + n - 1) % n], q = v[i], r = v[(i + 1) % n];
      const V n1 = cross(p, q), n2 = cross(q, r);
      turning += std::atan2(dot(cross(n1, n2), q), dot(n1, n2));
    }
    area_left = 2 * PI_L - turning;
    flip = (area_left > 2 * PI_L) != complement;
  }

  bool inside(V x) const {
    LD sum = 0;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
      const V a = v[i], b = v[(i + 1) % n], q = -1.0L * x;
      sum += 2 * std::atan2(dot(q, cross(a, b)), 1 + dot(q, a) + dot(q, b) + dot(a, b));
    }
    return (sum < area_left - 2 * PI_L) != flip;
  }
};

// The rectangle of a file widened by eps degrees (narrowed for eps < 0).
struct Rect {
  LD ra_lo, ra_hi, dec_lo, dec_hi;
  bool polar;
};

Rect rect_of(std::int64_t id, LD eps) {
  const TileBounds b = tile_bounds(tile_of_id(id));
  const int row = row_of_id(id);
  const LD dec_hi = row + 1 >= ROWS ? 90.0L : static_cast<LD>(row_start(row + 1));
  const bool polar = row_is_polar(row);
  const LD ra_hi = polar ? 360.0L : static_cast<LD>(ra_cell_start(tile_of_id(id).ra_cell + 1));
  return {polar ? 0.0L : b.ra_min - eps, polar ? 360.0L : ra_hi + eps, b.dec_min - eps,
          dec_hi + eps, polar};
}

bool ra_in(LD ra, const Rect& r) {
  if (r.polar) return true;
  for (LD k : {-360.0L, 0.0L, 360.0L})
    if (ra + k >= r.ra_lo && ra + k <= r.ra_hi) return true;
  return false;
}

bool in_rect(V p, const Rect& r) {
  const LD dec = std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG;
  return dec >= r.dec_lo && dec <= r.dec_hi && ra_in(ra_of(p), r);
}

bool on_arc(V a, V b, V p) {
  const V n = cross(a, b);
  return dot(cross(a, p), n) >= 0 && dot(cross(p, b), n) >= 0;
}

// Whether the arc a b crosses the meridian arc at ra from dec lo to hi.
bool crosses_meridian(V a, V b, LD ra, LD lo, LD hi) {
  const V c = vec(ra, std::max(lo, -90.0L)), d = vec(ra, std::min(hi, 90.0L));
  const V n1 = cross(a, b), n2 = cross(c, d);
  const LD sc = dot(n1, c), sd = dot(n1, d), sa = dot(n2, a), sb = dot(n2, b);
  if ((sc > 0 && sd > 0) || (sc < 0 && sd < 0) || (sa > 0 && sb > 0) || (sa < 0 && sb < 0))
    return false;
  const V p = cross(n1, n2);
  if (dot(p, p) == 0) return false;
  const V q = unit(p);
  for (V x : {q, -1.0L * q})
    if (on_arc(a, b, x) && on_arc(c, d, x)) return true;
  return false;
}

// Whether the arc a b crosses the parallel dec within the rectangle's right
// ascensions.
bool crosses_parallel(V a, V b, LD dec, const Rect& r) {
  if (dec <= -90 || dec >= 90) return false;
  const V n = unit(cross(a, b));
  const LD z0 = std::sin(dec * DEG), rr = std::cos(dec * DEG);
  const LD h = std::hypot(n.x, n.y);
  if (h == 0) return false;
  const LD cosv = -n.z * z0 / (rr * h);
  if (cosv < -1 || cosv > 1) return false;
  const LD g = std::atan2(n.y, n.x), w = std::acos(cosv);
  for (LD alpha : {g + w, g - w}) {
    const V x{rr * std::cos(alpha), rr * std::sin(alpha), z0};
    if (on_arc(a, b, x) && ra_in(ra_of(x), r)) return true;
  }
  return false;
}

// Some point of the edges listed lies in the rectangle.
bool boundary_meets(const RefPolygon& p, const std::vector<std::size_t>& edges, const Rect& r) {
  const std::size_t n = p.v.size();
  for (const std::size_t i : edges) {
    const V a = p.v[i], b = p.v[(i + 1) % n];
    if (in_rect(a, r)) return true;
    if (!r.polar && (crosses_meridian(a, b, r.ra_lo, r.dec_lo, r.dec_hi) ||
                     crosses_meridian(a, b, r.ra_hi, r.dec_lo, r.dec_hi)))
      return true;
    if (crosses_parallel(a, b, r.dec_lo, r) || crosses_parallel(a, b, r.dec_hi, r)) return true;
  }
  return false;
}

// What the answer says of each file: 0 not in it, 1 partly, 2 wholly.
std::vector<std::int8_t> marks_of(const std::vector<TileRange>& ranges) {
  std::vector<std::int8_t> marks(static_cast<std::size_t>(STORE_SIZE), 0);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TileRange& t = ranges[i];
    EXPECT_LT(t.first, t.end);
    if (i > 0) {
      EXPECT_LE(ranges[i - 1].end, t.first) << "out of order at " << i;
      EXPECT_FALSE(ranges[i - 1].end == t.first && ranges[i - 1].full == t.full)
          << "not merged at " << i;
    }
    for (std::int64_t id = t.first; id < t.end; ++id)
      marks[static_cast<std::size_t>(id)] = t.full ? 2 : 1;
  }
  return marks;
}

std::int64_t file_of(double ra, double dec) { return tile_id_of_degrees(ra, dec); }

struct PolygonCase {
  const char* name;
  std::vector<double> ra, dec;
  bool complement = false;
};

// Every file of the rows the boundary reaches against the reference, and
// the rows beyond it all in or all out; positions near the boundary and in
// every file returned.
void check_polygon(const PolygonCase& c) {
  SCOPED_TRACE(c.name);
  Region region;
  const Shape shape = polygon_shape(c.ra, c.dec, c.complement);
  const RegionFailure f = make_region(std::span(&shape, 1), region);
  ASSERT_EQ(f.error, RegionError::none) << region_error_text(f.error);
  std::vector<TileRange> plain, covered;
  region_tiles(region, plain, false);
  region_tiles(region, covered, true);
  const std::vector<std::int8_t> marks = marks_of(covered);
  {
    const std::vector<std::int8_t> plain_marks = marks_of(plain);
    for (std::size_t i = 0; i < marks.size(); ++i)
      ASSERT_EQ(plain_marks[i] != 0, marks[i] != 0) << "coverage changes the files, id " << i;
  }
  const RefPolygon ref(c.ra, c.dec, c.complement);

  // Declinations of each edge, sampled finely and widened by far more than
  // the samples can miss: only to leave out edges far from a row.
  const std::size_t n = ref.v.size();
  std::vector<LD> edge_lo(n, 90), edge_hi(n, -90);
  for (std::size_t i = 0; i < n; ++i) {
    const V a = ref.v[i], b = ref.v[(i + 1) % n];
    for (int k = 0; k <= 256; ++k) {
      const V p = unit((1 - k / 256.0L) * a + (k / 256.0L) * b);
      const LD dec = std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG;
      edge_lo[i] = std::min(edge_lo[i], dec - 0.1L);
      edge_hi[i] = std::max(edge_hi[i], dec + 0.1L);
    }
  }
  const LD z_lo = std::sin(*std::min_element(edge_lo.begin(), edge_lo.end()) * DEG);
  const LD z_hi = std::sin(*std::max_element(edge_hi.begin(), edge_hi.end()) * DEG);
  std::vector<std::size_t> near;
  const int row_lo = std::max(0, row_of_degrees(static_cast<double>(std::asin(z_lo) / DEG)) - 2);
  const int row_hi =
      std::min(ROWS - 1, row_of_degrees(static_cast<double>(std::asin(z_hi) / DEG)) + 2);
  int checked = 0, partial = 0, full = 0;
  for (int row = 0; row < ROWS; ++row) {
    const std::int64_t first = row_first_id(row), end = first + row_size(row);
    if (row < row_lo || row > row_hi) {
      // Beyond the boundary: as the row's middle.
      const Rect r = rect_of(first, 0);
      const bool in = ref.inside(vec(10.0L, (r.dec_lo + r.dec_hi) / 2));
      for (std::int64_t id = first; id < end; ++id)
        ASSERT_EQ(marks[static_cast<std::size_t>(id)], in ? 2 : 0) << "row " << row;
      continue;
    }
    const Rect row_rect = rect_of(first, 0);
    near.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (edge_hi[i] >= row_rect.dec_lo && edge_lo[i] <= row_rect.dec_hi) near.push_back(i);
    int run_status = -1;  // inside-ness of the last file free of the boundary
    for (std::int64_t id = first; id < end; ++id) {
      const std::int8_t m = marks[static_cast<std::size_t>(id)];
      const Rect wide = rect_of(id, 1e-9L), narrow = rect_of(id, -1e-11L);
      const bool meets_wide = boundary_meets(ref, near, wide);
      const bool meets_narrow = meets_wide && boundary_meets(ref, near, narrow);
      ++checked;
      if (meets_narrow) {
        ASSERT_EQ(m, 1) << "the boundary crosses file " << id << ", row " << row;
        run_status = -1;
        ++partial;
        continue;
      }
      if (!meets_wide && run_status < 0) {
        const Rect r = rect_of(id, 0);
        run_status = ref.inside(vec((r.ra_lo + r.ra_hi) / 2, (r.dec_lo + r.dec_hi) / 2));
      }
      if (!meets_wide) {
        ASSERT_EQ(m, run_status ? 2 : 0) << "file " << id << " free of the boundary, row " << row;
        full += run_status;
        continue;
      }
      run_status = -1;
      const Rect r = rect_of(id, 0);
      const bool centre_in = ref.inside(vec((r.ra_lo + r.ra_hi) / 2, (r.dec_lo + r.dec_hi) / 2));
      if (centre_in) {
        ASSERT_NE(m, 0) << "file " << id << " holds its middle, row " << row;
      }
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(partial, 0);

  // Positions near the boundary (on both sides, 1e-12 to 1e-3 degrees
  // away) and inside every file returned.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unif(0, 1);
  const auto check_position = [&](double ra, double dec) {
    if (!(ra >= 0 && ra < 360 && dec >= -90 && dec <= 90)) return;
    const bool in = contains(region, ra, dec);
    const std::int64_t id = file_of(ra, dec);
    const std::int8_t m = marks[static_cast<std::size_t>(id)];
    if (in) {
      ASSERT_NE(m, 0) << "position inside, file not returned: " << ra << " " << dec;
    } else {
      ASSERT_NE(m, 2) << "position outside a full file: " << ra << " " << dec;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const V a = ref.v[i], b = ref.v[(i + 1) % n];
    const V nrm = unit(cross(a, b));
    for (int k = 0; k < 400; ++k) {
      const V p = unit((1 - unif(rng)) * a + unif(rng) * b);
      const LD off = std::pow(10.0L, -12 + 9 * unif(rng)) * (unif(rng) < 0.5 ? -1 : 1) * DEG;
      const V q = unit(p + off * nrm);
      const double ra = static_cast<double>(ra_of(q));
      const double dec = static_cast<double>(std::asin(std::clamp(q.z, -1.0L, 1.0L)) / DEG);
      check_position(ra, dec);
      if (std::fabs(static_cast<double>(off / DEG)) > 1e-9) {
        ASSERT_EQ(contains(region, ra, dec), ref.inside(vec(ra, dec))) << ra << " " << dec;
      }
    }
  }
  for (const TileRange& t : covered) {
    const std::int64_t step = std::max<std::int64_t>(1, (t.end - t.first) / 200);
    for (std::int64_t id = t.first; id < t.end; id += step) {
      const TileBounds b = tile_bounds(tile_of_id(id));
      for (double u : {0.0, 0.5, 1.0})
        for (double w : {0.0, 0.5, 1.0}) {
          const double ra = b.ra_min + u * (b.ra_max - b.ra_min);
          const double dec = b.dec_min + w * (b.dec_max - b.dec_min);
          check_position(ra, dec);
        }
    }
  }
  (void)full;
}

std::vector<double> star_ra(double ra0, double dec0, int points, double r_out, double r_in,
                            std::vector<double>& dec) {
  std::vector<double> ra;
  dec.clear();
  for (int i = 0; i < 2 * points; ++i) {
    const double r = i % 2 == 0 ? r_out : r_in;
    const double t = i * 3.141592653589793 / points;
    dec.push_back(dec0 + r * std::sin(t));
    ra.push_back(ra0 + r * std::cos(t) / std::cos(dec0 * 3.141592653589793 / 180));
  }
  return ra;
}

TEST(Polygon, AgreesWithTheReferenceInEveryFileOfItsRows) {
  std::vector<PolygonCase> cases = {
      {"small triangle", {10.1, 10.9, 10.4}, {20.1, 20.3, 20.95}},
      {"triangle crossing right ascension 0", {359.2, 0.9, 0.1}, {-1.3, -0.8, 0.7}},
      {"concave L", {30, 33, 33, 31, 31, 30}, {-10, -10, -9, -9, -6, -6}},
      {"edge along the equator", {100, 102, 101}, {0, 0, 1.5}},
      {"edge along the equator, below", {100, 101, 102}, {0, -1.5, 0}},
      {"vertex on a cell corner", {45.25, 46.0, 45.6}, {30.5, 30.75, 31.3}},
      {"thin sliver", {200, 203, 200.0001}, {40, 41, 40.00002}},
      {"round the north pole", {0, 90, 180, 270}, {86, 86.5, 86, 87}},
      {"round the south pole, across 0", {350, 80, 170, 260}, {-87.9, -88.6, -89.2, -88.1}},
      {"polar cap edge", {10, 200, 300}, {88.1, 89.5, 88.7}},
      {"wider than 180 degrees", {0, 120, 240}, {5, 5, 5}},
      {"wider than 180 degrees, complement", {0, 120, 240}, {5, 5, 5}, true},
      {"large band crossing 0", {300, 60, 60, 300}, {-8, -8, 6, 6}},
      {"complement of a small one", {10.1, 10.9, 10.4}, {20.1, 20.3, 20.95}, true},
      {"rotated rectangle", {150.2, 150.9, 150.4, 149.7}, {-44.8, -44.4, -43.9, -44.3}},
  };
  PolygonCase star{"100-vertex star", {}, {}};
  star.ra = star_ra(250, 55, 50, 5, 2, star.dec);
  cases.push_back(star);
  for (const PolygonCase& c : cases) check_polygon(c);
}

}  // namespace
