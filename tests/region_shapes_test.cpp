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
#include "tiles/ds9.h"
#include "tiles/regions.h"
#include "tiles/store.h"

namespace {

using namespace tiles;

// The bounds of a file of the store.
TileBounds bounds_of(const TileFile& f) {
  // The bounds start zeroed and the check below is non-fatal: a function that returns a value
  // cannot use ASSERT, so after a refusal the caller goes on with whatever b holds.
  TileBounds b{};
  EXPECT_EQ(tile_bounds(f, b), RegionError::none);
  return b;
}
using LD = long double;

// Long double needs more digits than the double literal used elsewhere in these tests, or the
// reference would be no better than the code it checks. Multiplying by DEG turns degrees into
// radians; dividing by it goes back.
constexpr LD PI_L = 3.141592653589793238462643383279502884L;
constexpr LD DEG = PI_L / 180;

// A vector in space. It serves both as a position, then of length 1, and as the normal of an
// edge's plane, whose length is arbitrary until unit() is applied.
struct V {
  LD x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(LD k, V a) { return {k * a.x, k * a.y, k * a.z}; }
LD dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Needs a vector of non-zero length; callers that may have a zero one test for it first.
V unit(V a) { return (1 / std::sqrt(dot(a, a))) * a; }
// Unit vector of a position in degrees: x points at right ascension 0 on the equator, z at the
// north pole. For example, vec(90, 0) is (0, 1, 0) up to rounding.
V vec(LD ra, LD dec) {
  return {std::cos(dec * DEG) * std::cos(ra * DEG), std::cos(dec * DEG) * std::sin(ra * DEG),
          std::sin(dec * DEG)};
}
// Right ascension in degrees from atan2, whose negative half is moved up a turn: -10 becomes 350.
// A tiny negative angle can round to exactly 360 in the addition, which is why the sampling code
// below still tests for ra < 360.
LD ra_of(V v) {
  LD r = std::atan2(v.y, v.x) / DEG;
  return r < 0 ? r + 360 : r;
}

// ---------------------------------------------------------------------------
// The reference polygon.

struct RefPolygon {
  // Vertices as unit vectors. Edge i runs from v[i] to v[i + 1], and the last edge closes back to
  // v[0].
  std::vector<V> v;
  // Area in steradians on the left hand when walking the vertices in order; the whole sphere is 4
  // pi.
  LD area_left = 0;
  // True when the region wanted is the one on the right hand of the walk.
  bool flip = false;

  // Finds the area on the left from the turning angles at the vertices, then picks a side: the
  // smaller one, or the larger for a complement. The direction in which the vertices are listed
  // therefore makes no difference.
  RefPolygon(const std::vector<double>& ra, const std::vector<double>& dec, bool complement) {
    for (std::size_t i = 0; i < ra.size(); ++i) v.push_back(vec(ra[i], dec[i]));
    const std::size_t n = v.size();
    LD turning = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const V p = v[(i + n - 1) % n], q = v[i], r = v[(i + 1) % n];
      const V n1 = cross(p, q), n2 = cross(q, r);
      // Signed angle between the planes of the edges that meet at q, positive for a left turn.
      // Both normals are perpendicular to q, so their cross product lies along q and its dot
      // product with q keeps the sign.
      turning += std::atan2(dot(cross(n1, n2), q), dot(n1, n2));
    }
    // Gauss-Bonnet for edges that are great circles: area = 2 pi - total turning. A small
    // counterclockwise triangle turns by slightly less than 2 pi and gets a small area; walked
    // clockwise it turns by about -2 pi and gets nearly 4 pi.
    area_left = 2 * PI_L - turning;
    flip = (area_left > 2 * PI_L) != complement;
  }

  // Adds the signed areas of the triangles spanned by each edge and the point opposite x. The sum
  // is area_left when x lies on the right of the walk, and area_left - 4 pi when it lies on the
  // left, since the fan then wraps round x. For x on the boundary itself rounding decides, so
  // callers ask only about positions kept away from it.
  bool inside(V x) const {
    LD sum = 0;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
      const V a = v[i], b = v[(i + 1) % n], q = -1.0L * x;
      // Twice the arctangent gives the signed area of one triangle. atan2 keeps the right quadrant
      // for triangles larger than a hemisphere, where the denominator is negative.
      sum += 2 * std::atan2(dot(q, cross(a, b)), 1 + dot(q, a) + dot(q, b) + dot(a, b));
    }
    // The threshold lies halfway between the two possible sums, 2 pi from either, so rounding in
    // the sum cannot change the answer away from the boundary.
    return (sum < area_left - 2 * PI_L) != flip;
  }
};

// The rectangle of a file widened by eps degrees (narrowed for eps < 0).
struct Rect {
  // Degrees. Widening can push these past 0, 360 or a pole; ra_in and the crossing tests below
  // allow for that.
  LD ra_lo, ra_hi, dec_lo, dec_hi;
  // The file spans the full turn of right ascension, so it has no meridian sides.
  bool polar;
};

// The upper sides are taken from the start of the next row and of the next cell, so that
// neighbouring rectangles share a side with no gap. The last row has no next one and ends at the
// pole.
Rect rect_of(std::int64_t id, LD eps) {
  const TileBounds b = bounds_of(tile_of_id(id));
  const int row = ring_of_id(id);
  const LD dec_hi = row + 1 >= RINGS ? 90.0L : static_cast<LD>(ring_start(row + 1));
  const bool polar = ring_is_polar(row);
  const LD ra_hi = polar ? 360.0L : static_cast<LD>(ra_cell_start(tile_of_id(id).ra_cell + 1));
  return {polar ? 0.0L : b.ra_min - eps, polar ? 360.0L : ra_hi + eps, b.dec_min - eps,
          dec_hi + eps, polar};
}

// Tries the right ascension a turn lower and a turn higher too. A file starting at 0 and widened
// by 1e-9 begins at -1e-9, and a position at 359.9999999995 falls in it only after 360 is
// subtracted.
bool ra_in(LD ra, const Rect& r) {
  if (r.polar) return true;
  for (LD k : {-360.0L, 0.0L, 360.0L})
    if (ra + k >= r.ra_lo && ra + k <= r.ra_hi) return true;
  return false;
}

bool in_rect(V p, const Rect& r) {
  // Rounding can leave z a little beyond 1 in size, for which asin returns NaN; hence the clamp.
  const LD dec = std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG;
  return dec >= r.dec_lo && dec <= r.dec_hi && ra_in(ra_of(p), r);
}

// For p already on the great circle of a and b: p lies between them when the turns from a to p and
// from p to b both go the same way as from a to b. The ends count as on the arc. The point
// opposite one inside the arc fails both tests.
bool on_arc(V a, V b, V p) {
  const V n = cross(a, b);
  return dot(cross(a, p), n) >= 0 && dot(cross(p, b), n) >= 0;
}

// Whether the arc a b crosses the meridian arc at ra from dec lo to hi.
bool crosses_meridian(V a, V b, LD ra, LD lo, LD hi) {
  // A widened rectangle can reach past a pole, where vec would come down on the opposite meridian,
  // so the ends are held at 90 degrees.
  const V c = vec(ra, std::max(lo, -90.0L)), d = vec(ra, std::min(hi, 90.0L));
  const V n1 = cross(a, b), n2 = cross(c, d);
  const LD sc = dot(n1, c), sd = dot(n1, d), sa = dot(n2, a), sb = dot(n2, b);
  // If both ends of one arc lie strictly on the same side of the other's great circle, the arcs
  // cannot meet. A zero means an end lies on that circle, so it is not ruled out here.
  if ((sc > 0 && sd > 0) || (sc < 0 && sd < 0) || (sa > 0 && sb > 0) || (sa < 0 && sb < 0))
    return false;
  // Two great circles meet along the line of this cross product, at two opposite points. Either
  // may be the one on both arcs, so both are tried.
  const V p = cross(n1, n2);
  // The two circles coincide, so there is no single crossing point, and unit() would divide by
  // zero.
  if (dot(p, p) == 0) return false;
  const V q = unit(p);
  for (V x : {q, -1.0L * q})
    if (on_arc(a, b, x) && on_arc(c, d, x)) return true;
  return false;
}

// Whether the arc a b crosses the parallel dec within the rectangle's right
// ascensions.
bool crosses_parallel(V a, V b, LD dec, const Rect& r) {
  // At a pole the parallel shrinks to a point and rr below would be zero, or negative beyond it.
  if (dec <= -90 || dec >= 90) return false;
  const V n = unit(cross(a, b));
  // The parallel is a circle of radius rr at height z0. A point of it at right ascension alpha
  // lies on the edge's great circle when rr * h * cos(alpha - g) + n.z * z0 = 0, with g the
  // direction of the normal.
  const LD z0 = std::sin(dec * DEG), rr = std::cos(dec * DEG);
  const LD h = std::hypot(n.x, n.y);
  // The edge lies along the equator: its circle has no separate crossing with any parallel, and
  // the division below would be by zero.
  if (h == 0) return false;
  const LD cosv = -n.z * z0 / (rr * h);
  // The great circle never reaches this parallel. With a normal at declination 60 (h = 0.5, n.z =
  // 0.866) the circle climbs to 30 degrees: for the parallel 20 the cosine is -0.63 and there are
  // two crossings, for 40 it is -1.45 and there are none.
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
  // Edges whose great circle passes far from the file's middle are left
  // out at once.
  const V mid = vec((r.ra_lo + r.ra_hi) / 2, (r.dec_lo + r.dec_hi) / 2);
  for (const std::size_t i : edges) {
    const V a = p.v[i], b = p.v[(i + 1) % n];
    // The dot product is the sine of the distance from the file's middle to the edge's great
    // circle, and 0.01 is about 0.57 degrees. The limit must stay above the distance from a file's
    // middle to its corners, or real crossings would be dropped. Polar files span the full turn,
    // so the shortcut is not used for them.
    if (!r.polar && std::fabs(dot(mid, unit(cross(a, b)))) > 0.01L) continue;
    // Only the first end needs testing: the second is the first end of the next edge, which passes
    // through the same row and is therefore listed too. This catches a vertex in a file whose
    // sides are not crossed.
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
  // Spreads the ranges into one byte per file of the store and checks their form on the way: none
  // empty, ascending, without overlap. The ids must lie within the store, as they index the array
  // directly.
  std::vector<std::int8_t> marks(static_cast<std::size_t>(STORE_SIZE), 0);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TileRange& t = ranges[i];
    EXPECT_LT(t.first, t.end);
    if (i > 0) {
      EXPECT_LE(ranges[i - 1].end, t.first) << "out of order at " << i;
      // Ranges that touch must differ in their full flag. For instance, 5 to 8 and 8 to 10, both
      // full, should have come as a single 5 to 10.
      EXPECT_FALSE(ranges[i - 1].end == t.first && ranges[i - 1].full == t.full)
          << "not merged at " << i;
    }
    for (std::int64_t id = t.first; id < t.end; ++id)
      marks[static_cast<std::size_t>(id)] = t.full ? 2 : 1;
  }
  return marks;
}

std::int64_t file_of(double ra, double dec) { return tile_id_of_degrees(ra, dec); }

// Vertices in degrees, ra[i] belonging to dec[i], in the order of the walk round the boundary.
// With complement set, the larger of the two sides is the region.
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
    // Asking for coverage may only divide the files into full and partial; the set of files must
    // be the same, so only zero against non-zero is compared.
    const std::vector<std::int8_t> plain_marks = marks_of(plain);
    for (std::size_t i = 0; i < marks.size(); ++i)
      ASSERT_EQ(plain_marks[i] != 0, marks[i] != 0) << "coverage changes the files, id " << i;
  }
  const RefPolygon ref(c.ra, c.dec, c.complement);

  // Declinations of each edge, sampled finely and widened by far more than
  // the samples can miss: only to leave out edges far from a row.
  const std::size_t n = ref.v.size();
  // Starts the wrong way round, so that the first sample replaces both ends.
  std::vector<LD> edge_lo(n, 90), edge_hi(n, -90);
  for (std::size_t i = 0; i < n; ++i) {
    const V a = ref.v[i], b = ref.v[(i + 1) % n];
    for (int k = 0; k <= 256; ++k) {
      // Interpolates along the chord and projects back to the sphere, which stays on the edge's
      // great circle. The samples are unevenly spaced, which is harmless here.
      const V p = unit((1 - k / 256.0L) * a + (k / 256.0L) * b);
      const LD dec = std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG;
      edge_lo[i] = std::min(edge_lo[i], dec - 0.1L);
      edge_hi[i] = std::max(edge_hi[i], dec + 0.1L);
    }
  }
  // Passing through the sine and back folds a declination widened beyond a pole into range again:
  // 90.05 returns as 89.95. The two rows added on each side below more than make up for the
  // difference.
  const LD z_lo = std::sin(*std::min_element(edge_lo.begin(), edge_lo.end()) * DEG);
  const LD z_hi = std::sin(*std::max_element(edge_hi.begin(), edge_hi.end()) * DEG);
  std::vector<std::size_t> near;
  const int row_lo = std::max(0, ring_of_degrees(static_cast<double>(std::asin(z_lo) / DEG)) - 2);
  const int row_hi =
      std::min(RINGS - 1, ring_of_degrees(static_cast<double>(std::asin(z_hi) / DEG)) + 2);
  int checked = 0, partial = 0, full = 0;
  for (int row = 0; row < RINGS; ++row) {
    const std::int64_t first = ring_first_id(row), end = first + ring_size(row);
    if (row < row_lo || row > row_hi) {
      // Beyond the boundary: as the row's middle.
      const Rect r = rect_of(first, 0);
      // No edge comes near this row, so any right ascension gives the same answer for all of it.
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
      // Two rectangles bracket the rounding of the tested code. A boundary that meets even the
      // narrowed one surely crosses the file, and one that misses the widened one surely does not.
      // In between either answer can be right, and only a weaker check is made.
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
      // Neighbouring files free of the boundary lie on the same side of it, so the costly inside
      // test runs once per run of such files. Every file the boundary may touch resets the status
      // to -1, because the side can change there.
      if (!meets_wide && run_status < 0) {
        const Rect r = rect_of(id, 0);
        run_status = ref.inside(vec((r.ra_lo + r.ra_hi) / 2, (r.dec_lo + r.dec_hi) / 2));
      }
      if (!meets_wide) {
        ASSERT_EQ(m, run_status ? 2 : 0) << "file " << id << " free of the boundary, row " << row;
        full += run_status;
        continue;
      }
      // The boundary runs within the tolerance of a side of this file. Partial, full or absent may
      // all be right, unless the file's middle is inside, in which case it has to be returned.
      run_status = -1;
      const Rect r = rect_of(id, 0);
      const bool centre_in = ref.inside(vec((r.ra_lo + r.ra_hi) / 2, (r.dec_lo + r.dec_hi) / 2));
      if (centre_in) {
        ASSERT_NE(m, 0) << "file " << id << " holds its middle, row " << row;
      }
    }
  }
  // Guards against a check that passes because its loop looked at nothing, or never met a file on
  // the boundary.
  EXPECT_GT(checked, 0);
  EXPECT_GT(partial, 0);

  // Positions near the boundary (on both sides, 1e-12 to 1e-3 degrees
  // away) and inside every file returned.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unif(0, 1);
  // Compares contains with the marks: an inside position needs its file returned, an outside one
  // must not lie in a full file, and a partial file satisfies both. A failing ASSERT leaves only
  // this lambda, not the whole check.
  const auto check_position = [&](double ra, double dec) {
    // Conversion to double can bring a sample to exactly 360, which is skipped. Written as a
    // negated condition, the test skips NaN as well.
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
      // The two weights are drawn separately and need not add up to 1. Both are non-negative, so
      // after unit() the point still lies on the edge between a and b.
      const V p = unit((1 - unif(rng)) * a + unif(rng) * b);
      // The exponent is uniform, so each decade of distance gets the same share of samples: a draw
      // of 0.5 gives 10^-7.5, about 3e-8 degrees. The sign picks the side of the edge.
      const LD off = std::pow(10.0L, -12 + 9 * unif(rng)) * (unif(rng) < 0.5 ? -1 : 1) * DEG;
      const V q = unit(p + off * nrm);
      const double ra = static_cast<double>(ra_of(q));
      const double dec = static_cast<double>(std::asin(std::clamp(q.z, -1.0L, 1.0L)) / DEG);
      check_position(ra, dec);
      // Closer in than this the two computations may differ by rounding, so there only the
      // agreement of contains with the files is asked.
      if (std::fabs(static_cast<double>(off / DEG)) > 1e-9) {
        ASSERT_EQ(contains(region, ra, dec), ref.inside(vec(ra, dec))) << ra << " " << dec;
      }
    }
  }
  for (const TileRange& t : covered) {
    // Looks at about 200 files of a long range: 1000 ids give a step of 5. Ranges of fewer than
    // 400 ids are visited in full.
    const std::int64_t step = std::max<std::int64_t>(1, (t.end - t.first) / 200);
    for (std::int64_t id = t.first; id < t.end; id += step) {
      const TileBounds b = bounds_of(tile_of_id(id));
      for (double u : {0.0, 0.5, 1.0})
        for (double w : {0.0, 0.5, 1.0}) {
          // Nine positions per file: corners, middles of the sides and centre. One on a side may
          // belong to a neighbour, so check_position looks up the file itself instead of using id.
          const double ra = b.ra_min + u * (b.ra_max - b.ra_min);
          const double dec = b.dec_min + w * (b.dec_max - b.dec_min);
          check_position(ra, dec);
        }
    }
  }
  (void)full;
}

// Returns the right ascensions and fills dec, whose old contents are dropped. The 2 * points
// vertices alternate between the radii r_out and r_in.
std::vector<double> star_ra(double ra0, double dec0, int points, double r_out, double r_in,
                            std::vector<double>& dec) {
  std::vector<double> ra;
  dec.clear();
  for (int i = 0; i < 2 * points; ++i) {
    const double r = i % 2 == 0 ? r_out : r_in;
    const double t = i * 3.141592653589793 / points;
    dec.push_back(dec0 + r * std::sin(t));
    // Dividing by the cosine keeps the star's width on the sky: at declination 55 a radius of 5
    // degrees becomes 8.7 degrees of right ascension.
    ra.push_back(ra0 + r * std::cos(t) / std::cos(dec0 * 3.141592653589793 / 180));
  }
  return ra;
}

TEST(Polygon, AgreesWithTheReferenceInEveryFileOfItsRows) {
  // The small triangle and the one wider than 180 degrees appear twice, the second time as a
  // complement, so that both sides of the same boundary are checked.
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

namespace {

// ---------------------------------------------------------------------------
// Ellipses: the reference boundary X(psi) in long double.

struct RefEllipse {
  // The centre, and two unit vectors perpendicular to it and to each other, along the axes a and
  // b.
  V c, u, v;
  // Tangents of the semi-axes: the ellipse is a plane one on the plane touching the sphere at the
  // centre. The axes must be below 90 degrees, where the tangent is still finite.
  LD ta, tb;
  RefEllipse(LD ra, LD dec, LD a, LD b, LD pa) {
    c = vec(ra, dec);
    // East and north at the centre, written from ra and dec instead of from the direction of the
    // pole, so they stay defined for an ellipse centred on a pole.
    const V e{-std::sin(ra * DEG), std::cos(ra * DEG), 0};
    const V n{-std::sin(dec * DEG) * std::cos(ra * DEG), -std::sin(dec * DEG) * std::sin(ra * DEG),
              std::cos(dec * DEG)};
    // The angle runs from north through east: at 0 the axis a points north and b east, at 90 a
    // points east and b south.
    u = std::sin(pa * DEG) * e + std::cos(pa * DEG) * n;
    v = std::cos(pa * DEG) * e + (-std::sin(pa * DEG)) * n;
    ta = std::tan(a * DEG);
    tb = std::tan(b * DEG);
  }
  // The boundary point at parameter psi, taken on the tangent plane and projected back. At psi = 0
  // it lies exactly a degrees from the centre, as its offset there is tan(a).
  V at(LD psi) const { return unit(c + (ta * std::cos(psi)) * u + (tb * std::sin(psi)) * v); }
  bool inside(V x) const {
    const LD w = dot(x, c);
    // A quarter turn or more from the centre. The comparison below is in squares and would
    // otherwise accept the mirror ellipse on the far side of the sphere.
    if (w <= 0) return false;
    const LD xi = dot(x, u) / ta, eta = dot(x, v) / tb;
    // The plane coordinates are xi / w and eta / w; multiplying through by w squared avoids the
    // division. Equality counts as inside, so the boundary belongs to the region.
    return xi * xi + eta * eta <= w * w;
  }
};

// How far (degrees, 0 inside) a position lies outside a file's rectangle,
// in declination and in right ascension (no wrap across the file's edges
// beyond half a turn).
LD outside_by(V p, const Rect& r) {
  const LD dec = std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG;
  LD d = std::max({r.dec_lo - dec, dec - r.dec_hi, 0.0L});
  if (!r.polar) {
    // The starting value exceeds any real difference, and the three turns find the nearest side
    // across right ascension 0 as well.
    LD ra = ra_of(p), best = 1000;
    for (LD k : {-360.0L, 0.0L, 360.0L}) {
      const LD x = ra + k;
      best = std::min(best, std::max({r.ra_lo - x, x - r.ra_hi, 0.0L}));
    }
    // Scales a difference in right ascension to an angle on the sky at this declination. The
    // larger of the two overshoots is returned, not their true distance, which is enough to tell
    // zero from small.
    d = std::max(d, best * std::cos(dec * DEG));
  }
  return d;
}

// Least distance of the boundary to a file: dense samples, then a golden
// search round the best ones.
LD boundary_distance(const RefEllipse& e, const Rect& r) {
  constexpr int N = 1024;
  LD best = 1000;
  std::vector<std::pair<LD, int>> near;
  // The distance comes first in the pair, so sorting puts the nearest samples at the front.
  // Several are refined because the boundary can come near a file in more than one place.
  for (int k = 0; k < N; ++k) near.push_back({outside_by(e.at(2 * PI_L * k / N), r), k});
  std::partial_sort(near.begin(), near.begin() + 4, near.end());
  for (int j = 0; j < 4; ++j) {
    // Brackets the least value by one sample on either side. A negative psi from sample 0 is fine,
    // as the ellipse is periodic.
    LD lo = 2 * PI_L * (near[j].second - 1) / N, hi = 2 * PI_L * (near[j].second + 1) / N;
    // Each pass keeps 0.618 of the interval, so 120 passes shrink it by about 10^25, past the
    // precision of long double.
    for (int it = 0; it < 120; ++it) {
      const LD m1 = lo + (hi - lo) * 0.382L, m2 = lo + (hi - lo) * 0.618L;
      if (outside_by(e.at(m1), r) <= outside_by(e.at(m2), r)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    best = std::min({best, near[j].first, outside_by(e.at((lo + hi) / 2), r)});
  }
  return best;
}

// Degrees throughout: centre, semi-axes a and b, and the angle of the axis a from north through
// east.
struct EllipseCase {
  const char* name;
  double ra, dec, a, b, pa;
};

void check_ellipse(const EllipseCase& c) {
  SCOPED_TRACE(c.name);
  const Shape shape = ellipse_shape(c.ra, c.dec, c.a, c.b, c.pa);
  Region region;
  ASSERT_EQ(make_region(std::span(&shape, 1), region).error, RegionError::none);
  std::vector<TileRange> covered;
  region_tiles(region, covered, true);
  const std::vector<std::int8_t> marks = marks_of(covered);
  const RefEllipse ref(c.ra, c.dec, c.a, c.b, c.pa);

  // Every file returned: full ones wholly inside, partial ones within 1e-9
  // degrees of the boundary or holding their middle.
  int partial = 0;
  // The distance search is slow, so only about 150 files are examined, spread evenly over all
  // ranges.
  const std::int64_t step = std::max<std::int64_t>(1, count_ids(covered) / 150);
  std::int64_t index = 0;
  for (const TileRange& t : covered) {
    for (std::int64_t id = t.first; id < t.end; ++id) {
      // The first and last file of each range are examined whatever the step, since errors are
      // likeliest where the answer changes. The index is tested first so that it advances for
      // every file.
      if (index++ % step != 0 && id != t.first && id != t.end - 1) continue;
      const Rect r = rect_of(id, 0);
      const bool middle_in = ref.inside(vec((r.ra_lo + r.ra_hi) / 2, (r.dec_lo + r.dec_hi) / 2));
      if (t.full) {
        ASSERT_TRUE(middle_in) << "full file " << id;
        // The middle inside and the boundary nowhere touching the file together mean that the
        // whole file is inside.
        ASSERT_GT(boundary_distance(ref, r), 0) << "full file " << id << " crossed";
      } else {
        ++partial;
        if (!middle_in) {
          ASSERT_LE(boundary_distance(ref, r), 1e-9L) << "file " << id;
        }
      }
    }
  }
  EXPECT_GT(partial, 0);

  // The boundary belongs to the region: the file of each of its points,
  // sampled finely, is returned.
  for (int k = 0; k < 200000; ++k) {
    const V p = ref.at(2 * PI_L * k / 200000);
    const double ra = static_cast<double>(ra_of(p));
    const double dec = static_cast<double>(std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG);
    // A right ascension just below 360 can round up to 360 in double, outside the range the file
    // lookup is given elsewhere here.
    if (ra >= 360) continue;
    // A file holding a boundary point has to be marked partial: full would claim all of it as
    // inside.
    ASSERT_EQ(marks[static_cast<std::size_t>(file_of(ra, dec))], 1)
        << "boundary point " << ra << " " << dec << " not in a partial file";
  }

  // Positions on both sides of the boundary, 1e-12 to 1e-2 degrees from
  // it, and inside and round the ellipse.
  std::mt19937_64 rng(777);
  std::uniform_real_distribution<double> unif(0, 1);
  for (int k = 0; k < 40000; ++k) {
    const LD psi = 2 * PI_L * unif(rng);
    // The scale stretches the offset from the centre on the tangent plane: below 1 is inside,
    // above 1 outside. One sample in four spreads over 0 to 1.5, the others crowd round 1 at
    // distances whose exponent is uniform.
    const LD scale = k % 4 == 0
                         ? unif(rng) * 1.5
                         : 1 + std::pow(10.0L, -14 + 12 * unif(rng)) * (unif(rng) < 0.5 ? -1 : 1);
    const V p = unit(ref.c + (scale * ref.ta * std::cos(psi)) * ref.u +
                     (scale * ref.tb * std::sin(psi)) * ref.v);
    const double ra = static_cast<double>(ra_of(p));
    const double dec = static_cast<double>(std::asin(std::clamp(p.z, -1.0L, 1.0L)) / DEG);
    if (!(ra >= 0 && ra < 360)) continue;
    const bool in = contains(region, ra, dec);
    const std::int8_t m = marks[static_cast<std::size_t>(file_of(ra, dec))];
    if (in) {
      ASSERT_NE(m, 0) << "inside, file not returned: " << ra << " " << dec;
    } else {
      ASSERT_NE(m, 2) << "outside, in a full file: " << ra << " " << dec;
    }
    // Within a relative 1e-9 of the boundary rounding may place the position on either side, so
    // the reference is not consulted there.
    if (std::fabs(static_cast<double>(scale) - 1) > 1e-9) {
      ASSERT_EQ(in, ref.inside(vec(ra, dec))) << ra << " " << dec;
    }
  }
}

TEST(Ellipse, AgreesWithTheReference) {
  const EllipseCase cases[] = {
      {"small, tilted", 150.3, 2.2, 0.7, 0.3, 35},
      {"across right ascension 0", 0.1, -20, 2, 1, 100},
      {"round the north pole", 45, 87, 4, 2.5, 10},
      {"over the south pole", 200, -89.5, 1.2, 3, 60},
      {"at the north pole", 0, 90, 1, 0.5, 0},
      {"large", 300, 30, 40, 15, 70},
      {"thin", 80.4, -33.3, 2, 1e-4, 45},
      {"tangent to the row 20.00", 10.1, 19.5, 0.5, 0.2, 0},
      {"widest just past a cell's edge, mid-row", 10, 0.125, 0.27, 0.22, 60},
  };
  for (const EllipseCase& c : cases) check_ellipse(c);
}

// ---------------------------------------------------------------------------
// Regions refused, with what is wrong.

TEST(Region, RefusedShapesSayWhy) {
  struct Case {
    const char* name;
    Shape shape;
    RegionError error;
    // The pair the failure should name, smaller first; -1 where the error concerns no pair and
    // nothing is compared.
    int edge_a, edge_b;
  };
  // Edge 0 runs from (10, 10) to (12, 12) and edge 2 from (12, 10) to (10, 12), so they cross in
  // the middle.
  const std::vector<double> bow_ra = {10, 12, 12, 10}, bow_dec = {10, 12, 10, 12};
  const std::vector<double> two_ra = {10, 11, 10}, two_dec = {10, 10, 10};
  // The first two vertices coincide; counted once, they leave four distinct ones and a valid
  // shape.
  const std::vector<double> dup_ra = {10, 10, 11, 11, 10.5}, dup_dec = {5, 5, 5, 6, 6};
  // The first two vertices are exactly opposite each other, so infinitely many great circles join
  // them and the edge is undefined.
  const std::vector<double> opp_ra = {10, 190, 100}, opp_dec = {20, -20, 0};
  // Edge 0 goes along the equator from 10 to 12, and edge 1 returns over it to 11.
  const std::vector<double> back_ra = {10, 12, 11, 10}, back_dec = {0, 0, 0, 3};
  // Edge 2, from (1, -1) to (1.5, 1), cuts edge 0 on the equator near right ascension 1.25.
  const std::vector<double> star_ra = {0, 3, 1, 1.5, 2}, star_dec = {0, 0, -1, 1, -1};
  // Vertex 3, at (2, 0), lies on edge 0 without crossing it; edge 2 ends there, which gives the
  // pair 0 and 2.
  const std::vector<double> touch_ra = {0, 4, 4, 2, 2, 0}, touch_dec = {0, 0, 2, 0, 2, 2};
  const std::vector<double> nan_ra = {0, NAN, 1}, short_dec = {0, 1};
  const Case cases[] = {
      {"bow tie", polygon_shape(bow_ra, bow_dec), RegionError::edges_cross, 0, 2},
      {"two distinct vertices", polygon_shape(two_ra, two_dec), RegionError::too_few_vertices, -1,
       -1},
      {"repeated vertex counted once: a valid quadrilateral", polygon_shape(dup_ra, dup_dec),
       RegionError::none, -1, -1},
      {"opposite vertices", polygon_shape(opp_ra, opp_dec), RegionError::antipodal_vertices, 0, 1},
      {"edge folding back", polygon_shape(back_ra, back_dec), RegionError::edges_cross, 0, 1},
      {"self-crossing pentagon", polygon_shape(star_ra, star_dec), RegionError::edges_cross, 0, 2},
      {"vertex touching an edge", polygon_shape(touch_ra, touch_dec), RegionError::edges_cross, 0,
       2},
      {"NaN vertex", polygon_shape(nan_ra, star_dec), RegionError::sizes_differ, -1, -1},
      {"sizes differ", polygon_shape(two_ra, short_dec), RegionError::sizes_differ, -1, -1},
      {"ellipse axis 0", ellipse_shape(10, 10, 0, 1, 0), RegionError::axis_outside, -1, -1},
      {"ellipse axis 90", ellipse_shape(10, 10, 1, 90, 0), RegionError::axis_outside, -1, -1},
      {"ellipse centre", ellipse_shape(10, 91, 1, 1, 0), RegionError::dec_outside, -1, -1},
      {"ellipse NaN angle", ellipse_shape(10, 10, 1, 1, NAN), RegionError::not_a_number, -1, -1},
      {"cone radius", cone_shape(10, 10, 181), RegionError::radius_outside, -1, -1},
      {"box order", box_shape(10, 20, 5, 4), RegionError::dec_min_above_max, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r;
    const RegionFailure f = make_region(std::span(&c.shape, 1), r);
    EXPECT_EQ(f.error, c.error) << region_error_text(f.error);
    // The order within the reported pair is left open, so both numbers are sorted before
    // comparing.
    if (c.error == RegionError::edges_cross || c.error == RegionError::antipodal_vertices) {
      EXPECT_EQ(std::min(f.edge_a, f.edge_b), c.edge_a);
      EXPECT_EQ(std::max(f.edge_a, f.edge_b), c.edge_b);
    }
    // A region counts as prepared only after make_region succeeds.
    EXPECT_EQ(!r.prepared, c.error != RegionError::none);
  }
  Shape only_excluded = cone_shape(10, 10, 1);
  // With nothing included there is nothing to exclude from, so the region is refused.
  only_excluded.excluded = true;
  Region r;
  EXPECT_EQ(make_region(std::span(&only_excluded, 1), r).error, RegionError::no_shape);
  // A leftover range is put in first, to show that a refused region empties the output instead of
  // leaving it as it was.
  std::vector<TileRange> out{{1, 2, false}};
  region_tiles(r, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(contains(r, 10, 10));
}

// One shape as a Region answers as its own function; several make a union
// less the excluded ones.
TEST(Region, BoxAndConeAsTheirFunctionsAndShapesCombined) {
  const Shape box = box_shape(10, 12, 20, 21), cone = cone_shape(11, 20.5, 0.6);
  for (const Shape& s : {box, cone}) {
    Region r;
    ASSERT_EQ(make_region(std::span(&s, 1), r).error, RegionError::none);
    std::vector<TileRange> a, b;
    region_tiles(r, a, true);
    if (s.kind == ShapeKind::box) {
      box_tiles(10, 12, 20, 21, b, true);
    } else {
      cone_tiles(11, 20.5, 0.6, b, true);
    }
    // The ranges have to match exactly, including where they are split and their full flags.
    EXPECT_EQ(a, b);
  }
  Shape hole = cone;
  hole.excluded = true;
  const Shape shapes[] = {box, hole};
  Region r;
  ASSERT_EQ(make_region(shapes, r).error, RegionError::none);
  std::vector<TileRange> out;
  region_tiles(r, out, true);
  const std::vector<std::int8_t> marks = marks_of(out);
  // The middle of the hole is gone, the box's corners stay, whole.
  EXPECT_EQ(marks[static_cast<std::size_t>(file_of(11.1, 20.6))], 0);
  // This position is about 0.93 degrees from the hole's centre, well beyond its radius of 0.6,
  // while the one above is only 0.14 away.
  EXPECT_EQ(marks[static_cast<std::size_t>(file_of(10.1, 20.1))], 2);
  EXPECT_FALSE(contains(r, 11.1, 20.6));
  EXPECT_TRUE(contains(r, 10.1, 20.1));
  // Positions all over: inside means returned, full means inside.
  std::mt19937_64 rng(5);
  // Reaches half a degree beyond the box on every side, so that positions outside the region are
  // tested as well.
  std::uniform_real_distribution<double> ra(9.5, 12.5), dec(19.5, 21.5);
  for (int k = 0; k < 20000; ++k) {
    const double x = ra(rng), y = dec(rng);
    const std::int8_t m = marks[static_cast<std::size_t>(file_of(x, y))];
    if (contains(r, x, y)) {
      ASSERT_NE(m, 0) << x << " " << y;
    } else {
      ASSERT_NE(m, 2) << x << " " << y;
    }
  }
}

TEST(Region, CallersFloatingPointStateIsKept) {
  const std::vector<double> ra = {10, 11, 10.5}, dec = {10, 10, 11};
  const Shape shapes[] = {polygon_shape(ra, dec), ellipse_shape(200, -30, 1, 0.5, 20)};
  // Settings of the SSE control register: the default, all exceptions unmasked, denormals flushed
  // to zero, the sticky flags already set, and rounding toward zero. With exceptions unmasked even
  // an inexact result would trap, so the calls cannot simply compute under the caller's state.
  for (unsigned mxcsr : {0x1F80u, 0x0000u, 0x9FC0u, 0x1F80u | 0x3Fu, 0x6000u}) {
    const unsigned after = under_mxcsr(mxcsr, [&] {
      Region r;
      make_region(shapes, r);
      std::vector<TileRange> out;
      region_tiles(r, out, true);
      EXPECT_FALSE(out.empty());
      EXPECT_TRUE(contains(r, 10.5, 10.3));
      // A right ascension far outside one turn must give a plain false, without a trap even where
      // overflow is unmasked.
      EXPECT_FALSE(contains(r, 1e308, 10.3));
    });
    // The whole register is compared, so sticky flags raised during the calls would count as a
    // change too.
    EXPECT_EQ(after, mxcsr);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// DS9 region files.

// As DS9 4.1 saves a region file, with comments, the global line, shapes in
// degrees and in sexagesimal, sizes in seconds and minutes of arc, an
// excluded shape and one line holding two parts.
constexpr const char* DS9_FILE =
    "# Region file format: DS9 version 4.1\r\n"
    "global color=green dashlist=8 3 width=1 font=\"helvetica 10 normal roman\" select=1 "
    "highlite=1 dash=0 fixed=0 edit=1 move=1 delete=1 include=1 source=1\r\n"
    "fk5\r\n"
    "circle(202.4696,47.1952,180\") # color=red text={M51}\r\n"
    "ellipse(13:29:52.7,+47:11:43,0.05,0.02,30) # width=2\r\n"
    "box(202.6,47.3,6',3',45)\r\n"
    "polygon(202.2,47.0,202.3,47.0,202.25,47.1)\r\n"
    "-circle(202.4696d,47d11m42.7s,20\")\r\n"
    "# composite(202,47,0) || composite=1\r\n"
    "icrs; circle(10h00m00s,-30:00:00,1')\r\n";

TEST(Ds9, ReadsAFileInDs9sOwnConventions) {
  const Ds9Reading r = read_ds9_region(DS9_FILE);
  ASSERT_EQ(r.error_line, 0) << r.error;
  ASSERT_EQ(r.shapes.size(), 6u);
  // Lines count from 1. The comments, the global line and the bare fk5 yield no shape, but they
  // are counted.
  EXPECT_EQ(r.lines, (std::vector<int>{4, 5, 6, 7, 8, 10}));
  const Shape& circle = r.shapes[0];
  EXPECT_EQ(circle.kind, ShapeKind::cone);
  // 180 seconds of arc are 0.05 degrees.
  EXPECT_DOUBLE_EQ(circle.values[2], 0.05);
  const Shape& ellipse = r.shapes[1];
  EXPECT_EQ(ellipse.kind, ShapeKind::ellipse);
  // A right ascension with colons is in hours, hence the factor 15; a declination written the same
  // way is in degrees.
  EXPECT_DOUBLE_EQ(ellipse.values[0], (13 + 29 / 60.0 + 52.7 / 3600) * 15);
  EXPECT_DOUBLE_EQ(ellipse.values[1], 47 + 11 / 60.0 + 43 / 3600.0);
  EXPECT_DOUBLE_EQ(ellipse.values[4], 120);  // DS9's 30 from west, 120 east of north
  const Shape& box = r.shapes[2];
  // A rotated box arrives as a polygon of its four corners.
  ASSERT_EQ(box.kind, ShapeKind::polygon);
  ASSERT_EQ(box.ra.size(), 4u);
  // The corners lie at half the diagonal from the centre.
  const double half_diagonal = std::hypot(3.0, 1.5) / 60;
  for (std::size_t i = 0; i < 4; ++i) {
    const V c = vec(202.6, 47.3), p = vec(box.ra[i], box.dec[i]);
    const LD d = std::acos(std::clamp(dot(c, p), -1.0L, 1.0L)) / DEG;
    EXPECT_NEAR(static_cast<double>(d), half_diagonal, 1e-6);
  }
  // The leading minus marks the shape as excluded.
  EXPECT_TRUE(r.shapes[4].excluded);
  EXPECT_DOUBLE_EQ(r.shapes[4].values[1], 47 + 11 / 60.0 + 42.7 / 3600);
  EXPECT_DOUBLE_EQ(r.shapes[5].values[0], 150);
  EXPECT_DOUBLE_EQ(r.shapes[5].values[1], -30);

  Region region;
  ASSERT_EQ(make_region(r.shapes, region).error, RegionError::none);
  std::vector<TileRange> out;
  region_tiles(region, out, true);
  EXPECT_TRUE(contains(region, 202.4696 + 0.04, 47.1952));  // in the circle, off the hole
  // Both the circle and the ellipse cover this position, yet the excluded shape prevails over
  // every included one.
  EXPECT_FALSE(contains(region, 202.4696, 47.1952));        // in the hole
  EXPECT_TRUE(contains(region, 202.25, 47.03));             // in the polygon
  EXPECT_TRUE(contains(region, 150.0, -30.0));              // the icrs circle
  // A tenth of a degree north of the centre, far beyond the radius of one minute of arc.
  EXPECT_FALSE(contains(region, 150.0, -29.9));
  const std::vector<std::int8_t> marks = marks_of(out);
  EXPECT_NE(marks[static_cast<std::size_t>(file_of(150.0, -30.0))], 0);
  EXPECT_NE(marks[static_cast<std::size_t>(file_of(202.25, 47.03))], 0);
}

TEST(Ds9, AUtf8ByteOrderMarkIsNoPartOfTheText) {
  const Ds9Reading r = read_ds9_region(
      "\xEF\xBB\xBF"
      "fk5\ncircle(1,2,3)\n");
  EXPECT_EQ(r.error_line, 0) << r.error;
  ASSERT_EQ(r.shapes.size(), 1u);
  EXPECT_EQ(r.lines, std::vector<int>{2});
}

TEST(Ds9, ErrorsNameTheLine) {
  using namespace std::string_literals;  // "..."s: NUL bytes kept
  struct Case {
    // A std::string and not a char pointer, since some texts hold NUL bytes that would cut a C
    // string short.
    std::string text;
    // The line the error must name, counted from 1. When the text ends without a shape, it is the
    // last line.
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"fk5\ncircle(1,2,3)\nannulus(1,2,3,4)\n", 3, "unsupported shape 'annulus'"},
      {"# c\nimage\ncircle(1,2,3)\n", 2, "unsupported coordinate system 'image'"},
      {"galactic;circle(1,2,3)\n", 1, "unsupported coordinate system 'galactic'"},
      {"circle(1,2,3)\n", 1, "before any coordinate system"},
      {"fk5\ntext(1,2) text={hi}\n", 2, "unsupported shape 'text'"},
      {"fk5\npoint(1,2)\n", 2, "unsupported shape 'point'"},
      {"fk5\ncircle(1,2)\n", 2, "circle takes ra, dec, radius"},
      {"fk5\ncircle(1,x,3)\n", 2, "'x' is not a number"},
      {"fk5\npolygon(1,2,3,4,5)\n", 2, "polygon takes pairs"},
      {"fk5\ncircle(1,2,3\n", 2, "no closing parenthesis"},
      {"# nothing\nfk5\n", 2, "no shape"},
      // Numbers astropy-regions refuses: a sign inside a value, minutes or
      // seconds of 60 or more.
      {"fk5\ncircle(+-10,2,3)\n", 2, "'+-10' is not a number"},
      {"fk5\ncircle(1,--10,3)\n", 2, "'--10' is not a number"},
      {"fk5\ncircle(1,20:-30:10,3)\n", 2, "'-30': a sign inside declination"},
      {"fk5\ncircle(1,-20:-30:00,3)\n", 2, "'-30': a sign inside declination"},
      {"fk5\ncircle(10:75:00,2,3)\n", 2, "'75': minutes of 60 or more"},
      {"fk5\ncircle(10:00:60,2,3)\n", 2, "'60': seconds of 60 or more"},
      {"fk5\ncircle(1,20:61:00,3)\n", 2, "'61': minutes of 60 or more"},
      {"fk5\ncircle(1,20d61m00s,3)\n", 2, "'61': minutes of 60 or more"},
      // Text that is no text.
      {"\xFF\xFE"
       "f\0k\0"
       "5\0"s,
       1, "UTF-16"},
      {"f\0k\0"
       "5\0"s,
       1, "UTF-16"},
      {"fk5\ncircle(1,2,3)\ncir\0cle(1,2,3)\n"s, 3, "a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Ds9Reading r = read_ds9_region(c.text);
    EXPECT_EQ(r.error_line, c.line);
    // Only part of the message is matched, so its remaining wording may change freely.
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_TRUE(r.shapes.empty());
  }
}

}  // namespace
