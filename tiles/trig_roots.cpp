// Roots of a trigonometric polynomial of degree 2.
#include "trig_roots.h"

#include <cmath>
#include <complex>

namespace tiles {

namespace {

using C = std::complex<double>;

C eval(const C* a, int n, C w) {  // monic: w^n + a[n-1] w^(n-1) + ... + a[0]
  C p = 1.0;
  for (int i = n - 1; i >= 0; --i) p = p * w + a[i];
  return p;
}

int monic_roots(const C* a, int n, C* roots) {
  if (n == 1) {
    roots[0] = -a[0];
    return 1;
  }
  if (n == 2) {
    const C d = std::sqrt(a[1] * a[1] - 4.0 * a[0]);
    const C q = -0.5 * (a[1] + (std::real(std::conj(a[1]) * d) >= 0 ? d : -d));
    roots[0] = q;
    roots[1] = std::abs(q) > 0 ? a[0] / q : C(0.0);
    return 2;
  }
  // Durand-Kerner from points near the unit circle.
  C seed(0.4, 0.9);
  C z = 1.0;
  for (int i = 0; i < n; ++i) {
    roots[i] = z;
    z *= seed;
  }
  for (int it = 0; it < 500; ++it) {
    double change = 0.0;
    for (int i = 0; i < n; ++i) {
      C den = 1.0;
      for (int j = 0; j < n; ++j)
        if (j != i) den *= roots[i] - roots[j];
      if (std::abs(den) == 0.0) den = 1e-300;
      const C step = eval(a, n, roots[i]) / den;
      roots[i] -= step;
      change = std::fmax(change, std::abs(step) / (1.0 + std::abs(roots[i])));
    }
    if (change < 1e-16) break;
  }
  // Newton on each, to the last bits.
  for (int i = 0; i < n; ++i) {
    for (int it = 0; it < 3; ++it) {
      C p = 1.0, dp = 0.0;
      for (int k = n - 1; k >= 0; --k) {
        dp = dp * roots[i] + p;
        p = p * roots[i] + a[k];
      }
      if (std::abs(dp) == 0.0) break;
      const C next = roots[i] - p / dp;
      if (!(std::abs(eval(a, n, next)) < std::abs(p))) break;
      roots[i] = next;
    }
  }
  return n;
}

}  // namespace

int trig_poly_roots(const double k[5], double out[4]) {
  // w^2 f = c4 w^4 + c3 w^3 + c2 w^2 + c1 w + c0.
  const C c4 = C(k[3], -k[4]) / 2.0, c3 = C(k[1], -k[2]) / 2.0, c2 = k[0];
  const C c1 = std::conj(c3), c0 = std::conj(c4);
  const double m = std::fmax(std::fmax(std::abs(c4), std::abs(c3)), std::abs(c2));
  if (!(m > 0.0)) return 0;
  C roots[4];
  int n = 0;
  if (std::abs(c4) > 1e-13 * m) {
    const C a[4] = {c0 / c4, c1 / c4, c2 / c4, c3 / c4};
    n = monic_roots(a, 4, roots);
  } else if (std::abs(c3) > 1e-13 * m) {
    // w^4 and w^0 too small to count: w (c3 w^2 + c2 w + c1).
    const C a[2] = {c1 / c3, c2 / c3};
    n = monic_roots(a, 2, roots);
  } else {
    return 0;  // all but constant: no root, or every x a root
  }
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (std::abs(roots[i]) > 0) out[count++] = std::arg(roots[i]);
  return count;
}

}  // namespace tiles
