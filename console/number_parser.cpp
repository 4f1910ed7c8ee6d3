// Decimal token to double.
#include "number_parser.h"

#include <emmintrin.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fp_env.h"

namespace {

constexpr int kKeptDigits = 19;
// Exponents are clamped here: far beyond any double, far from int overflow.
constexpr int kExponentClamp = 100000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_word(const char* p, std::size_t n, const char* word) {
  if (n != std::strlen(word)) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (lower(p[i]) != word[i]) return false;
  return true;
}

constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest mantissa * 10^exponent, mantissa below 10^19.
double decimal_to_double(std::uint64_t mantissa, int exponent) {
  if (mantissa == 0) return 0.0;
  // Beyond these bounds the value is an infinity or a zero whatever the digits.
  if (exponent >= 309) return std::numeric_limits<double>::infinity();
  if (exponent < -343) return 0.0;
  // Both operands exact and one rounding: the nearest double. Only the
  // inexact flag can be raised here, and it never traps.
  if (mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const double m = static_cast<double>(static_cast<std::int64_t>(mantissa));
    return exponent >= 0 ? m * kExactPowers[exponent] : m / kExactPowers[-exponent];
  }
  // Otherwise the library's correctly rounded conversion, with every trap
  // masked while it runs: its own arithmetic may overflow or underflow.
  char text[48];
  char* end = std::to_chars(text, text + 20, mantissa).ptr;  // at most 19 digits
  *end = 'e';
  end = std::to_chars(end + 1, text + sizeof text, exponent).ptr;
  double result = 0.0;
  const std::uint32_t saved = fp_mask_traps();
  const auto [ptr, ec] = std::from_chars(text, end, result);
  fp_restore(saved);
  if (ec == std::errc::result_out_of_range)
    result = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return result;
}

// The exponent part that may end a token, from P: nothing, or E or e, an
// optional sign and digits. True when it runs to END. A sign without digits
// is exponent 0; a token that ends right after the letter is no number.
bool read_exponent(const char* p, const char* end, int& exponent) {
  exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p == end) return false;
    bool exponent_negative = false;
    if (*p == '+' || *p == '-') exponent_negative = (*p++ == '-');
    for (; p != end && is_digit(*p); ++p)
      if (exponent < kExponentClamp) exponent = exponent * 10 + (*p - '0');
    if (exponent_negative) exponent = -exponent;
  }
  return p == end;
}

// Value of eight digit bytes less '0' each, the first in the lowest byte.
std::uint64_t eight_digits(std::uint64_t v) {
  v = (v * 10) + (v >> 8);
  return (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}

// Value of the first N (0 to 8) digit bytes less '0' of V.
std::uint64_t first_digits(std::uint64_t v, unsigned n) {
  return n == 0 ? 0 : eight_digits(v << (8 * (8 - n)));
}

// The digits and point of a number from the 24 bytes at P, with no loop:
// when it stops within the first 16, with at most 8 digits before and 8 after
// the point, sets MANTISSA, POINT (or nullptr) and P to where it stops.
bool digits_at_once(const char*& p, std::uint64_t& mantissa, const char*& point) {
  // Bit i of the masks: byte i is a digit, byte i is the point.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i less_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(less_zero, _mm_set1_epi8(9)), less_zero);
  const auto digit_mask = static_cast<unsigned>(_mm_movemask_epi8(digit));
  const auto point_mask =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));

  // The leading digits stand in the low bytes: no borrow crosses them.
  constexpr std::uint64_t kZeros = 0x3030303030303030u;
  std::uint64_t low;
  std::memcpy(&low, p, 8);
  const auto whole = static_cast<unsigned>(std::countr_one(digit_mask));
  if (whole > 8) return false;
  if ((point_mask >> whole & 1u) == 0) {
    mantissa = first_digits(low - kZeros, whole);
    p += whole;
    return whole != 0;
  }
  const unsigned start = whole + 1;
  const auto fraction = static_cast<unsigned>(std::countr_one(digit_mask >> start));
  if (fraction > 8 || start + fraction >= 16 || whole + fraction == 0) return false;
  std::uint64_t after;
  std::memcpy(&after, p + start, 8);
  mantissa = first_digits(low - kZeros, whole) * kPowersOfTen[fraction] +
             first_digits(after - kZeros, fraction);
  point = p + whole;
  p += start + fraction;
  return true;
}

}  // namespace

const char* parse_plain_number(const char* p, const char* const end, double& value) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = (*p++ == '-');

  std::uint64_t mantissa = 0;
  const char* const first = p;
  const char* point = nullptr;
  if (end - p >= 24 && digits_at_once(p, mantissa, point)) goto exponent_part;

  // Digits and point in one pass: the end of the number costs a single
  // mispredicted branch.
  for (; p != end; ++p) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (d < 10) {
      mantissa = mantissa * 10 + d;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  {
    const std::ptrdiff_t digits = p - first - (point == nullptr ? 0 : 1);
    if (digits == 0 || digits > kKeptDigits) return nullptr;
  }

exponent_part:
  const std::ptrdiff_t decimals = point == nullptr ? 0 : p - point - 1;

  // Exponent: the letter must be followed by a sign or a digit.
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p == end) return nullptr;
    bool exponent_negative = false;
    if (*p == '+' || *p == '-') {
      exponent_negative = (*p++ == '-');
    } else if (!is_digit(*p)) {
      return nullptr;
    }
    for (; p != end && is_digit(*p); ++p)
      if (exponent < kExponentClamp) exponent = exponent * 10 + (*p - '0');
    if (exponent_negative) exponent = -exponent;
  }

  // All digits are kept as they stand: no rounding at the 20th.
  const double magnitude = decimal_to_double(mantissa, exponent - static_cast<int>(decimals));
  value = negative ? -magnitude : magnitude;
  return p;
}

bool parse_number(const char* token, std::size_t length, double& value) {
  const char* const token_end = token + length;
  double plain = 0.0;
  if (parse_plain_number(token, token_end, plain) == token_end) {
    value = plain;
    return true;
  }

  const char* p = token;
  const char* const end = token + length;

  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = (*p++ == '-');

  // Words.
  if (equals_word(p, static_cast<std::size_t>(end - p), "inf")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (equals_word(p, static_cast<std::size_t>(end - p), "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }

  // Mantissa: keep 19 significant digits, the 20th and a sticky bit for
  // the rounding, and the power of ten that places the kept digits.
  std::uint64_t mantissa = 0;
  int significant = 0;
  int digit20 = 0;
  bool sticky = false;
  int scale = 0;
  bool any_digit = false;
  bool after_point = false;
  for (; p != end; ++p) {
    if (*p == '.') {
      if (after_point) return false;
      after_point = true;
      continue;
    }
    if (!is_digit(*p)) break;
    any_digit = true;
    const int d = *p - '0';
    if (significant == 0 && d == 0) {
      if (after_point) --scale;
      continue;
    }
    if (significant < kKeptDigits) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(d);
      if (after_point) --scale;
    } else {
      if (significant == kKeptDigits)
        digit20 = d;
      else if (d != 0)
        sticky = true;
      if (!after_point) ++scale;
    }
    ++significant;
  }

  int exponent = 0;
  if (!read_exponent(p, end, exponent)) return false;

  if (!any_digit) {
    value = negative ? -0.0 : 0.0;
    return true;
  }

  // Round the kept digits at the 20th, half to even.
  if (digit20 > 5 || (digit20 == 5 && (sticky || (mantissa & 1u) != 0))) {
    ++mantissa;
    if (mantissa == 10'000'000'000'000'000'000u) {
      mantissa = 1'000'000'000'000'000'000u;
      ++scale;
    }
  }

  const double magnitude = decimal_to_double(mantissa, scale + exponent);
  value = negative ? -magnitude : magnitude;
  return true;
}
