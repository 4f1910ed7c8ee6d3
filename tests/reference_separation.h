// The brute-force reference of the cross-match tests: the separation of two
// positions by the haversine formula in long double, far more accurate than
// the double the matching computes.
#ifndef TESTS_REFERENCE_SEPARATION_H
#define TESTS_REFERENCE_SEPARATION_H

#include <algorithm>
#include <cmath>

// A position, degrees.
struct Position {
  double ra, dec;
};

// Separation of A and B in degrees. A pole is one point: its cosine is 0,
// whatever the right ascension.
inline long double reference_deg(Position a, Position b) {
  const long double k = 3.14159265358979323846264338327950288L / 180.0L;
  const long double d1 = a.dec * k, d2 = b.dec * k;
  const long double sd = std::sin((d2 - d1) / 2.0L);
  const long double sa = std::sin(((long double)b.ra - a.ra) * k / 2.0L);
  const auto cos_dec = [](double dec, long double d) {
    return dec == 90.0 || dec == -90.0 ? 0.0L : std::cos(d);
  };
  const long double h = sd * sd + cos_dec(a.dec, d1) * cos_dec(b.dec, d2) * sa * sa;
  return 2.0L * std::asin(std::sqrt(std::min(h, 1.0L))) / k;
}

#endif
