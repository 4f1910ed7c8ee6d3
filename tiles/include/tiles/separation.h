// The great-circle distance between two positions: the one distance of
// every reader of a store. A cone holds a position when its distance from
// the centre is at most the radius (tiles::contains); select writes that
// distance as distance_deg, and the cross-match matches by it and writes it
// in arcseconds.
#ifndef TILES_SEPARATION_H
#define TILES_SEPARATION_H

#include <cmath>

namespace tiles {

// Degrees to radians for distances (not the conversion of the cells, which
// divides by 180 first).
inline constexpr double SEPARATION_RADIANS_PER_DEGREE = 3.141592653589793 / 180.0;

// The sine and cosine of a declination, degrees, as the distance takes
// them. A pole is one point whatever the right ascension: its cosine is 0
// exactly (the cosine of the double nearest pi / 2 is not), so that
// positions on a pole are at the same distance from anything.
struct DecSinCos {
  double s;
  double c;
};

inline DecSinCos dec_sin_cos(double dec_deg) {
  const double d = dec_deg * SEPARATION_RADIANS_PER_DEGREE;
  return DecSinCos{std::sin(d), (dec_deg == 90.0 || dec_deg == -90.0) ? 0.0 : std::cos(d)};
}

// Distance, degrees, from a position FROM (right ascension RA1, degrees,
// declination by its sine and cosine) to a position TO.
//
// Given:
//   ra1, from  right ascension (degrees) and declination of the first
//   ra2, to    the same of the second
// Returned:
//   (function value)  the distance, degrees, in [0, 180] (NaN for a NaN
//                     input)
//
// Notes:
// 1) Vincenty's formula: the sine and the cosine of the distance, each
//    accurate, into atan2: as accurate near 0 and 180 degrees as elsewhere
//    (about 1e-15 radians).
// 2) The right ascension difference is taken in degrees and brought into
//    [-180, 180] first (exactly, for positions in [0, 360)), so that two
//    positions at the same offset east and west are at the same distance
//    bit for bit.
// 3) The order of the two positions is part of the result's last bit: a
//    cone's centre and a cross-match's left position come first.
// 4) Runs inside the caller's floating-point environment: callers outside
//    the library use separation_degrees.
inline double separation(double ra1, DecSinCos from, double ra2, DecSinCos to) {
  double d = ra2 - ra1;
  if (d > 180.0) {
    d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  const double a = d * SEPARATION_RADIANS_PER_DEGREE;
  const double sa = std::sin(a), ca = std::cos(a);
  const double u = to.c * sa;
  const double v = from.c * to.s - from.s * to.c * ca;
  const double w = from.s * to.s + from.c * to.c * ca;
  return std::atan2(std::sqrt(u * u + v * v), w) / SEPARATION_RADIANS_PER_DEGREE;
}

// The distance, degrees, from (RA1, DEC1) to (RA2, DEC2), all degrees.
//
// Notes:
// 1) separation above, on dec_sin_cos of each declination. A right
//    ascension of 360 is 0, as for a cone's centre.
// 2) NaN when a value is NaN or infinite.
// 3) No trap escapes; the caller's floating-point state is left as found.
double separation_degrees(double ra1, double dec1, double ra2, double dec2);

}  // namespace tiles

#endif
