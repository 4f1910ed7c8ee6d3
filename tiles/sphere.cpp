// Distances on the sphere between a point and the edges of the files.
#include "sphere.h"

#include <algorithm>
#include <cmath>

#include "tiles/bounds.h"
#include "tiles/store.h"

namespace tiles {

namespace {

struct Tables {
  SinCos ring[RINGS + 1];
  SinCos ra[RA_CELLS + 1];
};

Tables compute() {
  Tables t{};
  for (int r = 0; r < RINGS; ++r) t.ring[r] = sin_cos_degrees(ring_start(r));
  t.ring[RINGS] = SinCos{1.0, 0.0};
  for (int k = 0; k <= RA_CELLS; ++k) t.ra[k] = sin_cos_degrees(ra_cell_start(k));
  return t;
}

const Tables& tables() {
  static const Tables t = compute();
  return t;
}

}  // namespace

SinCos sin_cos_degrees(double deg) {
  const double x = deg * RADIANS_PER_DEGREE;
  return SinCos{std::sin(x), std::cos(x)};
}

SinCos ring_edge(int r) { return tables().ring[r]; }
SinCos ra_edge(int k) { return tables().ra[k]; }
const SinCos* ra_edges() { return tables().ra; }

Limit limit_of_degrees(double deg) {
  if (deg >= 180.0) return Limit{0.0, -1.0};
  const SinCos sc = sin_cos_degrees(deg);
  return Limit{sc.s, sc.c};
}

bool arc_inside(SinCos p, SinCos g, SinCos lo, SinCos hi, Limit lim) {
  if (!point_within(p, g, lo, lim) || !point_within(p, g, hi, lim)) return false;
  // The point opposite the foot, on this half-meridian when the foot is
  // not: its distance is 180 degrees less the foot's.
  const double fc = -p.c * g.c, fs = -p.s;
  if (fc < 0.0 || fs * lo.c - fc * lo.s < 0.0 || hi.s * fc - hi.c * fs < 0.0) return true;
  const double a = std::sqrt(fc * fc + fs * fs);
  return a == 0.0 || within(std::fabs(p.c * g.s), -a, lim);
}

double half_width_guess(SinCos p, double hav_r, double cos_r, SinCos lo, SinCos hi) {
  // hav R = hav(d - p) + cos p cos d hav w, at each latitude d.
  const auto at = [&](SinCos q) {
    const double hav_d = (1.0 - (q.c * p.c + q.s * p.s)) / 2.0;
    const double num = hav_r - hav_d, den = p.c * q.c;
    if (num < 0.0) return -1.0;
    if (num >= den) return 180.0;
    return 2.0 * std::asin(std::sqrt(num / den)) / RADIANS_PER_DEGREE;
  };
  double w = std::max(at(lo), at(hi));
  // The widest latitude of the cone, where it is tangent to a meridian.
  if (cos_r > 0.0 && std::fabs(p.s) <= cos_r) {
    const double ts = p.s / cos_r;
    if (ts > lo.s && ts < hi.s) w = std::max(w, at(SinCos{ts, std::sqrt(1.0 - ts * ts)}));
  }
  return w;
}

}  // namespace tiles
