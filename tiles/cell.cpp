// Quarter-degree cells.
#include "cell.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tiles {

namespace {

// Ten to the power k, for k from 0 to 19.
constexpr std::uint64_t power_of_10(int k) {
  std::uint64_t p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

constexpr std::uint64_t POWERS_OF_10[20] = {
    power_of_10(0),  power_of_10(1),  power_of_10(2),  power_of_10(3),  power_of_10(4),
    power_of_10(5),  power_of_10(6),  power_of_10(7),  power_of_10(8),  power_of_10(9),
    power_of_10(10), power_of_10(11), power_of_10(12), power_of_10(13), power_of_10(14),
    power_of_10(15), power_of_10(16), power_of_10(17), power_of_10(18), power_of_10(19)};

// Number of decimal digits of v (1 for 0). The bit width gives the count to
// within one: 1233 / 4096 is just above log10(2).
int digit_count(std::uint64_t v) {
  v |= 1u;  // same count, and 0 has one digit
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
  return t + (v >= POWERS_OF_10[t] ? 1 : 0);
}

void write_digit_pair(char* to, unsigned v) { std::memcpy(to, DIGIT_PAIRS + 2 * v, 2); }

}  // namespace

std::size_t cell_text_long(float value, char* text) {
  // Read the value from its bits: no floating-point instruction runs here.
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  char* p = text;

  const int exponent = static_cast<int>(magnitude >> 23);
  const std::uint64_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;

  // Quarter count: |value| * 4 = mantissa * 2^(exponent - 148), a whole
  // number for every cell value (the exponent is 136 or more here).
  const int shift = exponent - 148;
  const std::uint64_t quarters =
      shift >= 0 ? (shift <= 40 ? mantissa << shift : 0) : mantissa >> -shift;
  std::uint64_t integer = quarters >> 2;
  const unsigned hundredths = static_cast<unsigned>(quarters & 3u) * 25u;
  if (negative && quarters != 0) *p++ = '-';

  // Ten significant digits at most: from 11 integer digits on, round the
  // integer part half to even at the tenth digit and write zeros after it.
  // (The fraction is zero there: such values are whole numbers.)
  int digits = digit_count(integer);
  if (digits > 10) {
    const std::uint64_t step = POWERS_OF_10[digits - 10];
    const std::uint64_t remainder = integer % step;
    integer -= remainder;
    const std::uint64_t half = step / 2;
    if (remainder > half || (remainder == half && ((integer / step) & 1u) != 0)) integer += step;
    digits = digit_count(integer);
  }

  // Integer digits two by two from the right, point, two decimals.
  char* const point = p + digits;
  char* q = point;
  while (integer >= 100) {
    q -= 2;
    write_digit_pair(q, static_cast<unsigned>(integer % 100));
    integer /= 100;
  }
  if (integer >= 10) {
    write_digit_pair(q - 2, static_cast<unsigned>(integer));
  } else {
    q[-1] = static_cast<char>('0' + integer);
  }
  *point = '.';
  write_digit_pair(point + 1, hundredths);
  return static_cast<std::size_t>(point + 3 - text);
}

std::size_t cell_text(float value, char (&text)[CELL_TEXT_MAX + 1]) {
  // Right-aligned in a field of six, never cut.
  char bare[CELL_TEXT_MAX];
  const std::size_t length = cell_text_bare(value, bare);
  const std::size_t blanks = length < 6 ? 6 - length : 0;
  std::memset(text, ' ', blanks);
  std::memcpy(text + blanks, bare, length);
  text[blanks + length] = '\0';
  return blanks + length;
}

}  // namespace tiles
