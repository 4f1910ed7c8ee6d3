// Tile path builder: the file of the quarter-degree sky tile store that
// holds a position on the celestial sphere.
#ifndef TILES_QUEMBRANT_H
#define TILES_QUEMBRANT_H

#include <string>

// Returns the path of the tile file that holds the position (ALPHA_C, DELTA_C).
//
// Given:
//   ALPHA_C  double  right ascension, radians (not reduced to one turn)
//   DELTA_C  double  declination, radians (only its sign and magnitude count)
//
// Returned:
//   the tile path, plain ASCII, owned by the caller; one of
//     G:\MOLVARD\N45.50\10.25N45.50.RADX   below 88 degrees of declination
//     G:\MOLVARD\poles\N88.25.RADX         from 88 up to 89 degrees
//     G:\MOLVARD\poles\S89.RADX            from 89 degrees on
//
// The function has no error result. With the floating-point traps of the
// console enabled (invalid operation, division by zero, overflow), a NaN
// declination, an infinite value or a value beyond the cell arithmetic
// (about 2.3e18 degrees, or 4.49e307 degrees for the overflow) traps inside it.
std::string Quembrant(double ALPHA_C, double DELTA_C);

#endif
