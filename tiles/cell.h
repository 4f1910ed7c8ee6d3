// Quarter-degree cells: truncation of an angle to its cell, and the text of a
// cell value.
#ifndef TILES_CELL_H
#define TILES_CELL_H

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Returns the quarter count of an angle: ANGLE_C (radians) in degrees,
// divided by MAILLE, truncated toward zero. Traps (invalid operation) when the
// count is NaN, infinite or beyond the int64 range, and (overflow) when the
// degrees overflow.
inline std::int64_t quarts_maille(double ANGLE_C, float MAILLE) {
  // Radians to degrees, one rounding per step: divide by pi, then times 180.
  double q = ANGLE_C / PI;
  q = q * 180.0;
  // Degrees to cells. Dividing by a cell of 0.25 is the same operation as
  // times 4, exact unless it overflows. No tolerance: a hair below a whole
  // number stays in the lower cell.
  q = q / static_cast<double>(MAILLE);
  // Truncation toward zero with cvttsd2si, which raises the invalid
  // operation for NaN, infinities and anything outside the int64 range.
  return _mm_cvttsd_si64(_mm_set_sd(q));
}

// Returns the angle in degrees truncated toward zero to a multiple of MAILLE,
// in single precision. Given ANGLE_C in radians. Traps as quarts_maille.
inline float arrondi_maille(double ANGLE_C, float MAILLE) {
  // Back to single precision, rounding to nearest, and times the cell size.
  return static_cast<float>(quarts_maille(ANGLE_C, MAILLE)) * MAILLE;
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

// "00" to "99".
inline constexpr char PAIRES[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two characters of V (below 100) as a little-endian 16-bit value.
inline std::uint64_t paire(unsigned V) {
  std::uint16_t deux;
  std::memcpy(&deux, PAIRES + 2 * V, 2);
  return deux;
}
static_assert(std::endian::native == std::endian::little, "words are written low byte first");

// The bits of 1000.0f: below it, a positive float's bits are smaller too.
inline constexpr std::uint32_t MILLE = 0x447A0000u;
static_assert(std::bit_cast<std::uint32_t>(1000.0f) == MILLE);

// texte_maille_nu for values of 1000 and more in magnitude.
std::size_t texte_maille_long(float VALEUR_C, char* S);

// The same text without the padding, as the trimmed path takes it, with no
// terminating NUL; returns its length. S must have room for TEXTE_MAILLE_MAX
// characters: bytes after the text, up to that size, may be overwritten.
inline std::size_t texte_maille_nu(float VALEUR_C, char* S) {
  // Read the value from its bits: no floating-point instruction runs here.
  std::uint32_t bits;
  std::memcpy(&bits, &VALEUR_C, sizeof bits);
  const std::uint32_t grandeur = bits & 0x7FFFFFFFu;
  if (grandeur >= MILLE) return texte_maille_long(VALEUR_C, S);

  // Below 1000, which is every cell of the sky: the quarter count in 32
  // bits, then the three digits, the point and the decimals in one word,
  // less the leading zeros, in one store.
  const std::uint32_t decalage = 148 - (grandeur >> 23);  // 12 and more
  const std::uint32_t mantisse = (grandeur & 0x7FFFFFu) | 0x800000u;
  const std::uint32_t quarts = mantisse >> (decalage < 31 ? decalage : 31);
  char* p = S;
  if ((bits >> 31) != 0 && quarts != 0) *p++ = '-';
  const std::uint32_t e = quarts >> 2;
  std::uint64_t mot = paire(e / 10) | std::uint64_t{'0' + e % 10} << 16 | std::uint64_t{'.'} << 24 |
                      paire((quarts & 3u) * 25u) << 32;
  const unsigned zeros = (e < 100 ? 1u : 0u) + (e < 10 ? 1u : 0u);
  mot >>= 8 * zeros;
  std::memcpy(p, &mot, sizeof mot);
  return static_cast<std::size_t>(p - S) + 6 - zeros;
}

}  // namespace tiles

#endif
