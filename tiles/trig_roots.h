// Roots of a trigonometric polynomial of degree 2. Internal to the library.
#ifndef TILES_TRIG_ROOTS_H
#define TILES_TRIG_ROOTS_H

namespace tiles {

// Angles (radians, in (-pi, pi]) that include every root of
//   k[0] + k[1] cos x + k[2] sin x + k[3] cos 2x + k[4] sin 2x
// for x real; returns how many were written to out (at most 4).
//
// Notes:
// 1) With w = exp(i x) the polynomial times w^2 is a complex quartic in w;
//    its roots (Durand-Kerner, then Newton) give the angles of their
//    arguments, real roots of the original or not. A caller splitting an
//    interval at these angles gets pieces on which the polynomial keeps its
//    sign; a few more pieces than needed do no harm.
// 2) A double root (a tangent) comes out to about the square root of the
//    rounding, 1e-8 radians: the polynomial is near zero all that way.
int trig_poly_roots(const double k[5], double out[4]);

}  // namespace tiles

#endif
