// Quarter-degree cells: truncation of an angle to its cell, and the text of a
// cell value.
#ifndef TILES_CELL_H
#define TILES_CELL_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "constants.h"

namespace tiles {

// Returns VALEUR once DEJA has been worked out. The operations that use the
// result can then not start before those that gave DEJA, nor can these sink
// past it: the operations that may trap run in the order of the source, even
// when a later one is needed on one branch only.
inline double apres(double VALEUR, float DEJA) {
  __asm__ __volatile__("" : "+x"(VALEUR) : "x"(DEJA));
  return VALEUR;
}
inline double apres(double VALEUR, char DEJA) {
  __asm__ __volatile__("" : "+x"(VALEUR) : "r"(DEJA));
  return VALEUR;
}

// Returns the angle in degrees truncated toward zero to a multiple of MAILLE,
// in single precision. Given ANGLE_C in radians. Traps (invalid operation)
// when the quarter count is NaN, infinite or beyond the int64 range, and
// (overflow) when the degrees overflow.
inline float arrondi_maille(double ANGLE_C, float MAILLE) {
  // Radians to degrees, one rounding per step: divide by pi, then times 180.
  double q = ANGLE_C / PI;
  q = q * 180.0;
  // Degrees to cells. Dividing by a cell of 0.25 is the same operation as
  // times 4, exact unless it overflows. No tolerance: a hair below a whole
  // number stays in the lower cell.
  q = q / static_cast<double>(MAILLE);
  // Truncation toward zero with cvttsd2si, which raises the invalid
  // operation for NaN, infinities and anything outside the int64 range.
  const std::int64_t n = _mm_cvttsd_si64(_mm_set_sd(q));
  // Back to single precision, rounding to nearest, and times the cell size.
  return static_cast<float>(n) * MAILLE;
}

// Longest text arrondi_maille's values can take: sign, 19 integer digits,
// point, two decimals.
inline constexpr std::size_t TEXTE_MAILLE_MAX = 23;

// Writes the text of a cell value (a multiple of 0.25 of magnitude at most
// 2^61) into S and returns its length. The text has two decimals after a full
// stop, a minus sign for a negative value, at most ten significant digits
// (digit positions beyond the tenth are written as 0, the value rounded half
// to even) and is padded on the left with spaces to six characters.
// Integer work only: it raises no floating-point exception.
std::size_t texte_maille(float VALEUR_C, char (&S)[TEXTE_MAILLE_MAX + 1]);

// The same text without the padding, as the trimmed path takes it, with no
// terminating NUL; returns its length. S must have room for TEXTE_MAILLE_MAX
// characters: bytes after the text, up to that size, may be overwritten.
std::size_t texte_maille_nu(float VALEUR_C, char* S);

}  // namespace tiles

#endif
