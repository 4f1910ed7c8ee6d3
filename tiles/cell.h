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

// Returns VALUE once DONE has been worked out. The operations that use the
// result can then not start before those that gave DONE, nor can these sink
// past it: the operations that may trap run in the order of the source, even
// when a later one is needed on one branch only.
inline double ordered_after(double value, float done) {
  __asm__ __volatile__("" : "+x"(value) : "x"(done));
  return value;
}
inline double ordered_after(double value, char done) {
  __asm__ __volatile__("" : "+x"(value) : "r"(done));
  return value;
}

// Returns the quarter count of an angle: angle_rad (radians) in degrees,
// divided by cell_deg, truncated toward zero. Traps (invalid operation) when the
// count is NaN, infinite or beyond the int64 range, and (overflow) when the
// degrees overflow.
inline std::int64_t cell_quarters(double angle_rad, float cell_deg) {
  // Radians to degrees, one rounding per step: divide by pi, then times 180.
  double q = angle_rad / PI;
  q = q * 180.0;
  // Degrees to cells. Dividing by a cell of 0.25 is the same operation as
  // times 4, exact unless it overflows. No tolerance: a hair below a whole
  // number stays in the lower cell.
  q = q / static_cast<double>(cell_deg);
  // Truncation toward zero with cvttsd2si, which raises the invalid
  // operation for NaN, infinities and anything outside the int64 range.
  return _mm_cvttsd_si64(_mm_set_sd(q));
}

// Returns the angle in degrees truncated toward zero to a multiple of cell_deg,
// in single precision. Given angle_rad in radians. Traps as cell_quarters.
inline float truncated_cell_deg(double angle_rad, float cell_deg) {
  // Back to single precision, rounding to nearest, and times the cell size.
  return static_cast<float>(cell_quarters(angle_rad, cell_deg)) * cell_deg;
}

// Longest text truncated_cell_deg's values can take: sign, 19 integer digits,
// point, two decimals.
inline constexpr std::size_t CELL_TEXT_MAX = 23;

// Writes the text of a cell value (a multiple of 0.25 of magnitude at most
// 2^61) into text and returns its length. The text has two decimals after a full
// stop, a minus sign for a negative value, at most ten significant digits
// (digit positions beyond the tenth are written as 0, the value rounded half
// to even) and is padded on the left with spaces to six characters.
// Integer work only: it raises no floating-point exception.
std::size_t cell_text(float value, char (&text)[CELL_TEXT_MAX + 1]);

// "00" to "99".
inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two characters of v (below 100) as a little-endian 16-bit value.
inline std::uint64_t digit_pair(unsigned v) {
  std::uint16_t pair;
  std::memcpy(&pair, DIGIT_PAIRS + 2 * v, 2);
  return pair;
}
static_assert(std::endian::native == std::endian::little, "words are written low byte first");

// The bits of 1000.0f: below it, a positive float's bits are smaller too.
inline constexpr std::uint32_t BITS_OF_1000 = 0x447A0000u;
static_assert(std::bit_cast<std::uint32_t>(1000.0f) == BITS_OF_1000);

// cell_text_bare for values of 1000 and more in magnitude.
std::size_t cell_text_long(float value, char* text);

// The same text without the padding, as the trimmed path takes it, with no
// terminating NUL; returns its length. text must have room for CELL_TEXT_MAX
// characters: bytes after the text, up to that size, may be overwritten.
inline std::size_t cell_text_bare(float value, char* text) {
  // Read the value from its bits: no floating-point instruction runs here.
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= BITS_OF_1000) return cell_text_long(value, text);

  // Below 1000, which is every cell of the sky: the quarter count in 32
  // bits, then the three digits, the point and the decimals in one word,
  // less the leading zeros, in one store.
  const std::uint32_t shift = 148 - (magnitude >> 23);  // 12 and more
  const std::uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
  const std::uint32_t quarters = mantissa >> (shift < 31 ? shift : 31);
  char* p = text;
  if ((bits >> 31) != 0 && quarters != 0) *p++ = '-';
  const std::uint32_t e = quarters >> 2;
  std::uint64_t word = digit_pair(e / 10) | std::uint64_t{'0' + e % 10} << 16 |
                       std::uint64_t{'.'} << 24 | digit_pair((quarters & 3u) * 25u) << 32;
  const unsigned leading_zeros = (e < 100 ? 1u : 0u) + (e < 10 ? 1u : 0u);
  word >>= 8 * leading_zeros;
  std::memcpy(p, &word, sizeof word);
  return static_cast<std::size_t>(p - text) + 6 - leading_zeros;
}

}  // namespace tiles

#endif
