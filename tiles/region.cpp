// Regions as one value: make_region, region_tiles and contains
// (regions.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "ellipse.h"
#include "tiles/fp_scope.h"
#include "polygon.h"
#include "region_checks.h"
#include "region_walk.h"
#include "sphere.h"
#include "tiles/bounds.h"
#include "tiles/regions.h"
#include "tiles/separation.h"
#include "vec3.h"

namespace tiles {

// One shape after its checks: a box or a cone is worked from values alone, a polygon or an ellipse
// from its own prepared form, and the member that does not match kind stays default.
struct PreparedShape {
  ShapeKind kind = ShapeKind::box;
  bool excluded = false;
  double values[5] = {};
  PreparedPolygon polygon;
  PreparedEllipse ellipse;
};

struct PreparedRegion {
  std::vector<PreparedShape> shapes;
};

Shape box_shape(double ra_min, double ra_max, double dec_min, double dec_max) {
  Shape s;
  s.kind = ShapeKind::box;
  s.values[0] = ra_min;
  s.values[1] = ra_max;
  s.values[2] = dec_min;
  s.values[3] = dec_max;
  return s;
}

Shape cone_shape(double ra, double dec, double radius) {
  Shape s;
  s.kind = ShapeKind::cone;
  s.values[0] = ra;
  s.values[1] = dec;
  s.values[2] = radius;
  return s;
}

Shape polygon_shape(std::span<const double> ra, std::span<const double> dec, bool complement) {
  Shape s;
  s.kind = ShapeKind::polygon;
  s.ra.assign(ra.begin(), ra.end());
  s.dec.assign(dec.begin(), dec.end());
  s.complement = complement;
  return s;
}

Shape ellipse_shape(double ra, double dec, double a, double b, double pa) {
  Shape s;
  s.kind = ShapeKind::ellipse;
  s.values[0] = ra;
  s.values[1] = dec;
  s.values[2] = a;
  s.values[3] = b;
  s.values[4] = pa;
  return s;
}

// The corners are laid out on the plane touching the sphere at the centre, then brought back to
// the sphere, and the result is an ordinary polygon shape. Straight lines of that plane become
// great circles, so the polygon's edges are the rectangle's sides. A bad argument is kept in
// refused, for prepare to report, because a Shape is all this returns.
Shape rectangle_shape(double ra, double dec, double width, double height, double pa) {
  FpScope scope;
  Shape s;
  s.kind = ShapeKind::polygon;
  if (!is_number(ra) || !is_number(dec) || !is_number(width) || !is_number(height) ||
      !is_number(pa)) {
    s.refused = RegionError::not_a_number;
  } else if (!ra_in_range(ra)) {
    s.refused = RegionError::ra_outside;
  } else if (!dec_in_range(dec)) {
    s.refused = RegionError::dec_outside;
  } else if (!(width > 0 && width < 180 && height > 0 && height < 180)) {
    s.refused = RegionError::axis_outside;
  }
  // Leaves before the tangents below, which need both half sides under 90 degrees.
  if (s.refused != RegionError::none) return s;
  const Frame f = frame_of_degrees(ra, dec);
  const Vec3 c = f.at, e = f.east, n = f.north;
  const SinCos p = sin_cos_degrees(pa);
  const Vec3 h_axis = p.s * e + p.c * n;     // position angle pa
  const Vec3 w_axis = p.c * e + (-p.s) * n;  // pa + 90
  // On the tangent plane an angle w from the centre lies at distance tan w: a width of 90 degrees
  // gives tan 45 = 1 on either side. Width and height are thus exact along the axes through the
  // centre.
  const double tw = std::tan(width / 2 * RADIANS_PER_DEGREE);
  const double th = std::tan(height / 2 * RADIANS_PER_DEGREE);
  // Corners in order round the rectangle, so that consecutive ones share a side; with pa = 0 they
  // run south-west, south-east, north-east, north-west.
  const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  s.ra.reserve(4);
  s.dec.reserve(4);
  for (const auto& k : signs) {
    const Vec3 v = unit(c + (k[0] * tw) * w_axis + (k[1] * th) * h_axis);
    s.ra.push_back(ra_degrees_of(v));
    // Rounding can leave z a hair beyond 1 near a pole, where asin would give NaN.
    s.dec.push_back(std::asin(std::clamp(v.z, -1.0, 1.0)) / RADIANS_PER_DEGREE);
  }
  return s;
}

// Ranges are half open, so 10 to 15 counts 5; ids held by two ranges would count twice.
std::int64_t count_ids(std::span<const TileRange> ranges) {
  std::int64_t n = 0;
  for (const TileRange& r : ranges) n += r.end - r.first;
  return n;
}

namespace {

RegionError check_box(const double* v) {
  for (int i = 0; i < 4; ++i)
    if (!is_number(v[i])) return RegionError::not_a_number;
  // No order is asked of the two right ascensions: a minimum above the maximum is a box running
  // through 0. Declinations do not wrap, hence the test on them below.
  if (!ra_in_range(v[0]) || !ra_in_range(v[1])) return RegionError::ra_outside;
  if (!dec_in_range(v[2]) || !dec_in_range(v[3])) return RegionError::dec_outside;
  if (v[2] > v[3]) return RegionError::dec_min_above_max;
  return RegionError::none;
}

RegionError check_cone(const double* v) {
  for (int i = 0; i < 3; ++i)
    if (!is_number(v[i])) return RegionError::not_a_number;
  if (!ra_in_range(v[0])) return RegionError::ra_outside;
  if (!dec_in_range(v[1])) return RegionError::dec_outside;
  if (!radius_in_range(v[2])) return RegionError::radius_outside;
  return RegionError::none;
}

// Stops at the first shape refused and names it by its index; out then holds just the shapes
// before it, so the caller must drop it on failure.
RegionFailure prepare(std::span<const Shape> shapes, PreparedRegion& out) {
  bool any_included = false;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    PreparedShape p;
    p.kind = s.kind;
    p.excluded = s.excluded;
    std::copy(s.values, s.values + 5, p.values);
    RegionFailure f;
    f.shape = static_cast<int>(i);
    if (s.refused != RegionError::none) {
      f.error = s.refused;
      return f;
    }
    switch (s.kind) {
      case ShapeKind::box:
        f.error = check_box(s.values);
        break;
      case ShapeKind::cone:
        f.error = check_cone(s.values);
        break;
      case ShapeKind::polygon:
        f.error = prepare_polygon(s.ra, s.dec, s.complement, p.polygon, f.edge_a, f.edge_b);
        break;
      case ShapeKind::ellipse:
        f.error = prepare_ellipse(s.values[0], s.values[1], s.values[2], s.values[3], s.values[4],
                                  p.ellipse);
        break;
    }
    if (f.error != RegionError::none) return f;
    any_included = any_included || !s.excluded;
    out.shapes.push_back(std::move(p));
  }
  // Exclusions alone, or an empty list, select nothing and are refused; no single shape is at
  // fault, hence the index -1.
  if (!any_included) return RegionFailure{RegionError::no_shape, -1, -1, -1};
  return RegionFailure{};
}

void shape_tiles(const PreparedShape& s, bool coverage, std::vector<TileRange>& out) {
  switch (s.kind) {
    case ShapeKind::box:
      box_tiles(s.values[0], s.values[1], s.values[2], s.values[3], out, coverage);
      return;
    case ShapeKind::cone:
      cone_tiles(s.values[0], s.values[1], s.values[2], out, coverage);
      return;
    case ShapeKind::polygon:
      // polygon_tiles adds to what is there, so earlier contents must go first.
      out.clear();
      polygon_tiles(s.polygon, coverage, out);
      return;
    case ShapeKind::ellipse:
      out.clear();
      ellipse_tiles(s.ellipse, coverage, out);
      return;
  }
}

bool box_contains(const double* v, double ra, double dec) {
  // Written as a negated test so that a NaN declination is outside.
  if (!(dec >= v[2] && dec <= v[3])) return false;
  const double last = double_below(360.0);
  const double lo = ra_of_turn(v[0]);
  // Positions stay below 360, so an upper limit of 360 becomes the last double before it instead
  // of wrapping to 0; the test against 0.0 also turns a negative zero into a plain one.
  const double hi = v[1] == 360.0 ? last : (v[1] == 0.0 ? 0.0 : v[1]);
  if (lo <= hi) return ra >= lo && ra <= hi;
  // Here the box wraps. When lo is at most the next double after hi, no value is left between them
  // and the box is the whole circle.
  if (lo <= double_above(hi)) return true;
  // With lo = 350 and hi = 10, 355 passes by the second test, 5 by the first, and 180 by neither.
  return ra <= hi || ra >= lo;
}

// The cone's distance is the one of separation.h, centre first, so that
// select's distance_deg and the cross-match's separation agree with it.
bool cone_contains(const double* v, double ra, double dec) {
  // A radius of 180 degrees reaches the opposite point, so the answer does not hang on the
  // rounding of the distance.
  if (v[2] >= 180.0) return true;
  return separation(ra_of_turn(v[0]), dec_sin_cos(v[1]), ra, dec_sin_cos(dec)) <= v[2];
}

bool shape_contains(const PreparedShape& s, double ra, double dec) {
  switch (s.kind) {
    case ShapeKind::box:
      return box_contains(s.values, ra, dec);
    case ShapeKind::cone:
      return cone_contains(s.values, ra, dec);
    case ShapeKind::polygon:
      return polygon_contains(s.polygon, unit_of_degrees(ra, dec));
    case ShapeKind::ellipse:
      return ellipse_contains(s.ellipse, unit_of_degrees(ra, dec));
  }
  return false;
}

bool region_contains(const PreparedRegion& r, double ra, double dec) {
  // Right ascension is not reduced here: 360 is outside, and so is a NaN, which fails every
  // comparison.
  if (!(ra >= 0.0 && ra < 360.0 && dec >= -90.0 && dec <= 90.0)) return false;
  bool in = false;
  for (const PreparedShape& s : r.shapes)
    if (!s.excluded && !in) in = shape_contains(s, ra, dec);
  if (!in) return false;
  // Exclusions win whatever their place in the list, as they are tested after all the inclusions.
  for (const PreparedShape& s : r.shapes)
    if (s.excluded && shape_contains(s, ra, dec)) return false;
  return true;
}

// The union of the included shapes' files less the excluded ones
// (region_tiles' note 2), from every shape's files with their coverage.
void combine(const std::vector<std::vector<TileRange>>& each, const PreparedRegion& r,
             bool coverage, std::vector<TileRange>& out) {
  // Every start and end of a range is a cut, so between two neighbouring cuts each shape either
  // holds all the ids or none, and one decision serves the whole piece.
  std::vector<std::int64_t> cuts;
  for (const auto& ranges : each)
    for (const TileRange& t : ranges) {
      cuts.push_back(t.first);
      cuts.push_back(t.end);
    }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // One cursor per shape, moving only forward as lo rises; this needs each shape's ranges sorted
  // and free of overlaps.
  std::vector<std::size_t> at(each.size(), 0);
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const std::int64_t lo = cuts[c], hi = cuts[c + 1];
    bool inc_touched = false, inc_full = false, exc_touched = false, exc_full = false;
    for (std::size_t i = 0; i < each.size(); ++i) {
      const auto& ranges = each[i];
      while (at[i] < ranges.size() && ranges[at[i]].end <= lo) ++at[i];
      if (at[i] == ranges.size() || ranges[at[i]].first > lo) continue;
      const bool full = ranges[at[i]].full;
      if (r.shapes[i].excluded) {
        exc_touched = true;
        exc_full = exc_full || full;
      } else {
        inc_touched = true;
        inc_full = inc_full || full;
      }
    }
    // An exclusion removes files only where it covers them fully; where it merely touches them
    // they stay, but no longer as full. With 10 to 20 included in full and 15 to 18 excluded in
    // part, the pieces are 10 to 15 full, 15 to 18 not full, 18 to 20 full. Had the exclusion been
    // full, 15 to 18 would go. Two partial inclusions never add up to a full one.
    if (inc_touched && !exc_full) add_range(out, lo, hi, coverage && inc_full && !exc_touched);
  }
}

}  // namespace

PreparedCopy::PreparedCopy(const PreparedCopy& o)
    : p(o.p != nullptr ? new PreparedRegion(*o.p) : nullptr) {}

PreparedCopy& PreparedCopy::operator=(const PreparedCopy& o) {
  // The copy is finished before the old region is deleted, so a failed allocation leaves this
  // object as it was.
  if (this != &o) *this = PreparedCopy(o);
  return *this;
}

PreparedCopy& PreparedCopy::operator=(PreparedCopy&& o) noexcept {
  if (this != &o) {
    delete p;
    p = o.p;
    // Ownership moves: without this both destructors would delete the same region.
    o.p = nullptr;
  }
  return *this;
}

PreparedCopy::~PreparedCopy() { delete p; }

// Resets out first and fills it only once every shape has passed, so after a refusal it holds no
// region.
RegionFailure make_region(std::span<const Shape> shapes, Region& out) {
  out = Region{};
  FpScope scope;
  PreparedCopy prepared(new PreparedRegion);
  const RegionFailure f = prepare(shapes, *prepared.p);
  if (f.error != RegionError::none) return f;
  out.shapes.assign(shapes.begin(), shapes.end());
  out.prepared = std::move(prepared);
  return f;
}

void region_tiles(const Region& region, std::vector<TileRange>& out, bool coverage) {
  out.clear();
  if (!region.prepared) return;
  FpScope scope;
  const PreparedRegion& r = *region.prepared.p;
  // A lone shape is an included one, since prepare refuses exclusions alone, so its files are the
  // answer without combine.
  if (r.shapes.size() == 1) {
    shape_tiles(r.shapes[0], coverage, out);
    return;
  }
  std::vector<std::vector<TileRange>> each(r.shapes.size());
  // Coverage is asked for even when the caller does not want it: combine needs it to tell which
  // files an exclusion removes.
  for (std::size_t i = 0; i < r.shapes.size(); ++i) shape_tiles(r.shapes[i], true, each[i]);
  combine(each, r, coverage, out);
}

bool contains(const Region& region, double ra_deg, double dec_deg) {
  if (!region.prepared) return false;
  FpScope scope;
  return region_contains(*region.prepared.p, pin(ra_deg), pin(dec_deg));
}

void contains(const Region& region, std::span<const double> ra_deg, std::span<const double> dec_deg,
              std::span<bool> inside) {
  // The shortest of the three spans sets the count; entries of inside beyond it are left
  // untouched.
  const std::size_t n = std::min({ra_deg.size(), dec_deg.size(), inside.size()});
  if (!region.prepared) {
    std::fill(inside.begin(), inside.begin() + static_cast<std::ptrdiff_t>(n), false);
    return;
  }
  FpScope scope;
  for (std::size_t i = 0; i < n; ++i)
    inside[i] = region_contains(*region.prepared.p, ra_deg[i], dec_deg[i]);
}

}  // namespace tiles
