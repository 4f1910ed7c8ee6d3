// Ellipses in the plane tangent at their centre: checked, their files ring
// by ring.
//
// Notes:
// 1) Along the boundary X(psi) (ellipse.h), z / |X| = z_i is
//    (c_z + P cos psi + Q sin psi)^2 = z_i^2 (1 + ta^2 cos^2 psi
//    + tb^2 sin^2 psi), P = ta u_z, Q = tb v_z: a trigonometric polynomial
//    of degree 2 in psi (its roots from trig_roots.h, with those of the
//    squared sign as harmless extra cuts).
// 2) The right ascension along the boundary turns back only where the
//    boundary is tangent to a meridian: (X x X')_z = 0, that is
//    K0 + K1 cos psi + K2 sin psi = 0, in closed form; none when a pole is
//    inside.
// 3) Cut at these angles (and at the quarter turns), each piece of the
//    boundary is wholly inside the ring's widened declinations or wholly
//    outside (tested at its middle), and its right ascensions run one way
//    between those of its ends, the way (X x X')_z says.
// 4) The runs of cells between the pieces are tested one by one at their
//    middle: the ellipse's containment costs a few products.
#include "ellipse.h"

#include <algorithm>
#include <cmath>

#include "region_checks.h"
#include "ring_cut.h"
#include "trig_roots.h"

namespace tiles {

namespace {

constexpr double PI = 3.141592653589793;

Vec3 boundary(const PreparedEllipse& e, double psi) {
  return e.c + (e.ta * std::cos(psi)) * e.u + (e.tb * std::sin(psi)) * e.v;
}

// Angles at which the boundary's z / |X| equals zi.
int z_roots(const PreparedEllipse& e, double zi, double* out) {
  const double cz = e.c.z, P = e.ta * e.u.z, Q = e.tb * e.v.z, z2 = zi * zi;
  const double k[5] = {
      cz * cz + (P * P + Q * Q) / 2 - z2 * (1 + (e.ta * e.ta + e.tb * e.tb) / 2),
      2 * cz * P,
      2 * cz * Q,
      (P * P - Q * Q) / 2 - z2 * (e.ta * e.ta - e.tb * e.tb) / 2,
      P * Q,
  };
  return trig_poly_roots(k, out);
}

struct RaTurn {
  double k0, k1, k2;  // (X x X')_z = k0 + k1 cos psi + k2 sin psi
};

RaTurn ra_turn(const PreparedEllipse& e) {
  return {e.ta * e.tb * cross(e.u, e.v).z, e.tb * cross(e.c, e.v).z, -e.ta * cross(e.c, e.u).z};
}

struct EllipseRuns final : RunTest {
  const PreparedEllipse& e;
  SinCos mid;  // of the ring's middle declination
  EllipseRuns(const PreparedEllipse& ee, SinCos d) : e(ee), mid(d) {}
  bool inside(const RunMiddle& m) override {
    // unit_of_degrees(m.ra, middle declination)
    const double k = mid.c / std::sqrt(m.x * m.x + m.y * m.y);
    return ellipse_contains(e, Vec3{k * m.x, k * m.y, mid.s});
  }
};

}  // namespace

Vec3 tangent_plane_point(Vec3 c, Vec3 east, Vec3 north, double xi, double eta) {
  return unit(c + xi * east + eta * north);
}

RegionError prepare_ellipse(double ra, double dec, double a, double b, double pa,
                            PreparedEllipse& out) {
  if (!is_number(ra) || !is_number(dec) || !is_number(a) || !is_number(b) || !is_number(pa))
    return RegionError::not_a_number;
  if (!ra_in_range(ra)) return RegionError::ra_outside;
  if (!dec_in_range(dec)) return RegionError::dec_outside;
  if (!(a > 0.0 && a < 90.0 && b > 0.0 && b < 90.0)) return RegionError::axis_outside;
  const Frame f = frame_of_degrees(ra, dec);
  const Vec3 east = f.east, north = f.north;
  const SinCos p = sin_cos_degrees(pa);
  out.c = f.at;
  out.u = p.s * east + p.c * north;
  out.v = p.c * east + (-p.s) * north;
  out.ta = std::tan(a * RADIANS_PER_DEGREE);
  out.tb = std::tan(b * RADIANS_PER_DEGREE);
  const double reach = std::max(a, b);
  out.dec_min = std::max(-90.0, dec - reach);
  out.dec_max = std::min(90.0, dec + reach);
  return RegionError::none;
}

bool ellipse_contains(const PreparedEllipse& e, Vec3 x) {
  const double w = dot(x, e.c);
  if (!(w > 0.0)) return false;
  const double xi = dot(x, e.u) / e.ta, eta = dot(x, e.v) / e.tb;
  return xi * xi + eta * eta <= w * w;
}

void ellipse_tiles(const PreparedEllipse& e, bool coverage, std::vector<TileRange>& out) {
  int first = 0, last = 0;
  rings_of_declinations(e.dec_min, e.dec_max, first, last);
  add_whole_rings(0, first - 1, first > 0 && ellipse_contains(e, Vec3{0, 0, -1}), coverage, out);

  // The cuts of every ring: quarter turns and the meridian tangents.
  std::vector<double> fixed = {0.0, PI / 2, PI, 3 * PI / 2};
  const RaTurn turn = ra_turn(e);
  const double rk = std::hypot(turn.k1, turn.k2);
  if (rk > 0.0 && std::fabs(turn.k0) <= rk) {
    const double phi = std::atan2(turn.k2, turn.k1), beta = std::acos(-turn.k0 / rk);
    fixed.push_back(phi + beta);
    fixed.push_back(phi - beta);
  }
  std::vector<double> cuts;
  std::vector<RaSpan> spans;
  std::vector<CellSpan> cells;
  for (int r = first; r <= last; ++r) {
    const RowZone& z = ring_zone(r);
    cuts = fixed;
    double roots[4];
    if (z.z_lo > -1.0) cuts.insert(cuts.end(), roots, roots + z_roots(e, z.z_lo, roots));
    if (z.z_hi < 1.0) cuts.insert(cuts.end(), roots, roots + z_roots(e, z.z_hi, roots));
    for (double& c : cuts) {
      c = std::fmod(c, 2 * PI);
      if (c < 0) c += 2 * PI;
    }
    std::sort(cuts.begin(), cuts.end());
    spans.clear();
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const double p0 = cuts[i];
      const double p1 = i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + 2 * PI;
      if (!(p1 > p0)) continue;
      const double mid = (p0 + p1) / 2;
      const Vec3 m = boundary(e, mid);
      const double zm = m.z / norm(m);
      if (zm < z.z_lo || zm > z.z_hi) continue;
      const double r0 = ra_degrees_of(boundary(e, p0)), r1 = ra_degrees_of(boundary(e, p1));
      // A short piece the short way round; a long one (round a pole) the
      // way its right ascension moves.
      double d = r1 - r0;
      if (d > 180.0) d -= 360.0;
      if (d <= -180.0) d += 360.0;
      if (std::fabs(d) > 90.0) {
        const bool east = turn.k0 + turn.k1 * std::cos(mid) + turn.k2 * std::sin(mid) >= 0.0;
        d = east ? r1 - r0 : r1 - r0 - 360.0;
        if (east && d < 0) d += 360.0;
        if (!east && d <= -360.0) d += 360.0;
      }
      spans.push_back(d >= 0 ? RaSpan{r0, r0 + d} : RaSpan{r0 + d, r0});
    }
    EllipseRuns runs(e, z.mid);
    add_cut_ring(r, spans, runs, coverage, out, cells);
  }
  add_whole_rings(last + 1, RINGS - 1, last < RINGS - 1 && ellipse_contains(e, Vec3{0, 0, 1}),
                  coverage, out);
}

}  // namespace tiles
