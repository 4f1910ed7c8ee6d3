// Distances on the sphere between a point and the edges of the files, for
// the regions (cone, margin). Internal to the library.
//
// Notes:
// 1) A file is taken as the closed rectangle of its edges: right ascension
//    [ra_cell_start(k), ra_cell_start(k + 1)] and declination
//    [ring_start(r), ring_start(r + 1)]. The upper edges belong to the next
//    file, one double further: far below the tolerances of the regions.
// 2) Directions are carried by their sine and cosine, angles are compared
//    through the signs of cross products: no inverse trigonometric function
//    on the deciding path, so an answer is as accurate near 0, 90 or 180
//    degrees as elsewhere (about 1e-15 radians).
// 3) Every function here runs inside the library's floating-point
//    environment (FpScope): the callers set it.
#ifndef TILES_SPHERE_H
#define TILES_SPHERE_H

namespace tiles {

// Degrees to radians for the distances of the regions (not the conversion
// of the cells, which divides by 180 first).
inline constexpr double RADIANS_PER_DEGREE = 3.141592653589793 / 180.0;

// An angle by its sine and cosine.
struct SinCos {
  double s;
  double c;
};

// Sine and cosine of an angle in degrees.
SinCos sin_cos_degrees(double deg);

// Sine and cosine of the declination edge r (ring_start(r), 0 <= r <= RINGS;
// the last one taken as 90) and of the right-ascension edge k
// (ra_cell_start(k), 0 <= k <= RA_CELLS). Tables worked out on first use.
SinCos ring_edge(int r);
SinCos ra_edge(int k);
// ra_edge(k) for k from 0 to RA_CELLS, at index k: for loops over cells.
const SinCos* ra_edges();

// Angle a - b.
inline SinCos minus(SinCos a, SinCos b) { return {a.s * b.c - a.c * b.s, a.c * b.c + a.s * b.s}; }

// A distance limit, degrees in [0, 180] (larger values are taken as 180).
struct Limit {
  double s;
  double c;
};
Limit limit_of_degrees(double deg);

// True when the angle whose sine and cosine are proportional to Y (>= 0)
// and X (the angle then in [0, 180] degrees) is at most the limit.
inline bool within(double Y, double X, Limit lim) {
  // sin(angle - limit) <= 0 decides when both angles lie on the same side
  // of 90 degrees, or the angle below 90 and the limit above.
  if (lim.c >= 0.0) return X >= 0.0 && Y * lim.c <= X * lim.s;
  return X >= 0.0 || Y * lim.c <= X * lim.s;
}

// True when the point at declination q, right ascension offset g from a
// centre at declination p, is within the limit of the centre.
inline bool point_within(SinCos p, SinCos g, SinCos q, Limit lim) {
  // Vincenty's form: sine and cosine of the distance, both accurate.
  const double u = q.c * g.s;
  const double v = p.c * q.s - p.s * q.c * g.c;
  const double x = p.s * q.s + p.c * q.c * g.c;
  return within(__builtin_sqrt(u * u + v * v), x, lim);
}

// The meridian arc at right ascension offset g from a centre at declination
// p, from declination lo up to hi (lo <= hi, both in [-90, 90]).
// arc_touches: some point of the arc is within the limit of the centre.
// arc_inside: every point of the arc is.
//
// Notes:
// 1) The nearest point of the arc is the foot of the perpendicular from the
//    centre to the meridian's great circle when it lies on the arc, else
//    the end on the foot's side; when the foot is on the other half of the
//    great circle, either end. The farthest is the point opposite the foot
//    when it lies on the arc, else an end.
// 2) Where the foot lies against an end: sin(foot - lo) >= 0 and
//    sin(hi - foot) >= 0, from the foot's direction (cos p cos g, sin p).
inline bool arc_touches(SinCos p, SinCos g, SinCos lo, SinCos hi, Limit lim) {
  const double fc = p.c * g.c, fs = p.s;
  if (fc < 0.0) return point_within(p, g, lo, lim) || point_within(p, g, hi, lim);
  if (fs * lo.c - fc * lo.s < 0.0) return point_within(p, g, lo, lim);
  if (hi.s * fc - hi.c * fs < 0.0) return point_within(p, g, hi, lim);
  const double a = __builtin_sqrt(fc * fc + fs * fs);
  // a = 0: every point of the meridian 90 degrees away.
  return a > 0.0 ? within(__builtin_fabs(p.c * g.s), a, lim) : point_within(p, g, lo, lim);
}
bool arc_inside(SinCos p, SinCos g, SinCos lo, SinCos hi, Limit lim);

// Rough half-width in right ascension (degrees, 0 to 180; negative when no
// latitude of the range meets the cone) of the cone of radius R around a
// centre at declination p, over the latitudes lo to hi. Only a starting
// point for the exact search: not relied on for any answer.
//   hav_r  haversine of R, cos_r  its cosine
double half_width_guess(SinCos p, double hav_r, double cos_r, SinCos lo, SinCos hi);

}  // namespace tiles

#endif
