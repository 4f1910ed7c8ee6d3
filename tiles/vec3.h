// Positions on the sphere as unit vectors, for the polygons and ellipses of
// the regions. Internal to the library; run inside its floating-point
// environment (FpScope).
#ifndef TILES_VEC3_H
#define TILES_VEC3_H

#include <cmath>

#include "sphere.h"

namespace tiles {

struct Vec3 {
  double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 unit(Vec3 a) { return (1.0 / norm(a)) * a; }

// The unit vector of a position in degrees: x towards (0, 0), z towards the
// north pole.
inline Vec3 unit_of_degrees(double ra_deg, double dec_deg) {
  const SinCos a = sin_cos_degrees(ra_deg), d = sin_cos_degrees(dec_deg);
  return {d.c * a.c, d.c * a.s, d.s};
}

// Right ascension of a vector (not on the polar axis), degrees in [0, 360).
inline double ra_degrees_of(Vec3 v) {
  double ra = std::atan2(v.y, v.x) / RADIANS_PER_DEGREE;
  if (ra < 0.0) ra += 360.0;
  return ra >= 360.0 ? 0.0 : ra;
}

// East and north at a position: unit vectors of the tangent plane.
inline Vec3 east_of(double ra_deg) {
  const SinCos a = sin_cos_degrees(ra_deg);
  return {-a.s, a.c, 0.0};
}
inline Vec3 north_of(double ra_deg, double dec_deg) {
  const SinCos a = sin_cos_degrees(ra_deg), d = sin_cos_degrees(dec_deg);
  return {-d.s * a.c, -d.s * a.s, d.c};
}

// A position and its east and north together: unit_of_degrees, east_of and
// north_of from one sine and cosine of each angle.
struct Frame {
  Vec3 at, east, north;
};
inline Frame frame_of_degrees(double ra_deg, double dec_deg) {
  const SinCos a = sin_cos_degrees(ra_deg), d = sin_cos_degrees(dec_deg);
  return {{d.c * a.c, d.c * a.s, d.s}, {-a.s, a.c, 0.0}, {-d.s * a.c, -d.s * a.s, d.c}};
}

}  // namespace tiles

#endif
