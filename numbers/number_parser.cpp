// Decimal token to double.
#include "numbers/number_parser.h"

#include <emmintrin.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numbers/fp_env.h"

namespace {

constexpr int KEPT_DIGITS = 19;
// Exponents are clamped here: far beyond any double, far from int overflow.
constexpr int EXPONENT_CLAMP = 100000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_word(const char* p, std::size_t n, const char* word) {
  if (n != std::strlen(word)) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (lower(p[i]) != word[i]) return false;
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest mantissa * 10^exponent, mantissa below 10^19, when
// the simple way does not give it: the library's correctly rounded
// conversion, with every trap masked while it runs (its own arithmetic may
// overflow or underflow).
[[gnu::noinline]] double decimal_to_double_slow(std::uint64_t mantissa, int exponent) {
  if (mantissa == 0) return 0.0;
  // Beyond these bounds the value is an infinity or a zero whatever the digits.
  if (exponent >= 309) return std::numeric_limits<double>::infinity();
  if (exponent < -343) return 0.0;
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

// The double nearest mantissa * 10^exponent, mantissa below 10^19.
inline double decimal_to_double(std::uint64_t mantissa, int exponent) {
  // Both operands exact and one rounding: the nearest double. Only the
  // inexact flag can be raised here, and it never traps.
  if (mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const double m = static_cast<double>(static_cast<std::int64_t>(mantissa));
    return exponent >= 0 ? m * EXACT_POWERS[exponent] : m / EXACT_POWERS[-exponent];
  }
  return decimal_to_double_slow(mantissa, exponent);
}

// The exponent part of a number, from P: nothing, or E or e, an optional
// sign and digits; stores it in EXPONENT and returns where it stops. A sign
// without digits is exponent 0. A letter with neither a sign nor a digit
// after it (the token ends there, or goes on with something else) makes no
// number: nullptr.
const char* read_exponent(const char* p, const char* end, int& exponent) {
  exponent = 0;
  if (p == end || (*p != 'e' && *p != 'E')) return p;
  ++p;
  if (p == end) return nullptr;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p++ == '-');
  } else if (!is_digit(*p)) {
    return nullptr;
  }
  for (; p != end && is_digit(*p); ++p)
    if (exponent < EXPONENT_CLAMP) exponent = exponent * 10 + (*p - '0');
  if (negative) exponent = -exponent;
  return p;
}

// Reads the digits from P on, never past END, into MANTISSA (times ten
// and plus the digit, each); returns where they stop. Beyond 19 digits the
// mantissa wraps around: such numbers are refused by the caller.
inline const char* read_digits(const char* p, const char* const end, std::uint64_t& mantissa) {
  std::uint64_t m = mantissa;
  for (; p != end; ++p) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (d > 9) break;
    m = m * 10 + d;
  }
  mantissa = m;
  return p;
}

// The value of eight digits, one per byte from 0 to 9, the first (most
// significant) in the lowest byte. Pairs first: byte 2k becomes ten times
// itself plus byte 2k + 1; then the pairs of bytes 0 and 4 and of bytes 2
// and 6 are each weighed with one multiplication, the sum landing in the
// upper half.
std::uint64_t eight_digits(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  constexpr std::uint64_t PAIRS = 0x000000FF000000FF;
  constexpr std::uint64_t WEIGHTS02 = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t WEIGHTS13 = 1 + (std::uint64_t{10000} << 32);
  return ((v & PAIRS) * WEIGHTS02 + ((v >> 16) & PAIRS) * WEIGHTS13) >> 32;
}

// Bit i set where byte i of MATCHES, a comparison's result, is all ones.
unsigned bytes_where(__m128i matches) { return static_cast<unsigned>(_mm_movemask_epi8(matches)); }

}  // namespace

const char* parse_short_number(const char* p, const char* const end, double& value) {
  const char c = *p;
  const bool negative = c == '-';
  p += (negative || c == '+') ? 1 : 0;

  // Sixteen bytes at once: where the blanks (32 and below), the digits and
  // full stops are. The token is what comes before the first blank.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i space = _mm_set1_epi8(32);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const unsigned blanks = bytes_where(_mm_cmpeq_epi8(_mm_max_epu8(v, space), space));
  const unsigned digits = bytes_where(_mm_cmpeq_epi8(_mm_max_epu8(offset, nine), nine));
  const unsigned length = static_cast<unsigned>(std::countr_zero(blanks | 0x10000u));
  const unsigned token = (1u << length) - 1;
  const unsigned points = bytes_where(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))) & token;
  if (length > 15 || p + length >= end || ((digits | points) & token) != token ||
      (digits & token) == 0 || (points & (points - 1)) != 0)
    return nullptr;

  // The full stop taken out: the bytes before it move up by one, a zero
  // coming in at the front. Then the digits moved to the top of a 16-byte
  // word, zeros under them, and their values, 0 to 9, one per byte.
  const unsigned point = static_cast<unsigned>(std::countr_zero(points | (1u << length)));
  const unsigned fraction = points != 0 ? length - point - 1 : 0;
  const int moved = points != 0 ? static_cast<int>(point) + 1 : 0;
  const __m128i before_point =
      _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(moved)),
                     _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i joined = _mm_or_si128(_mm_and_si128(before_point, _mm_slli_si128(v, 1)),
                                      _mm_andnot_si128(before_point, v));
  unsigned __int128 w;
  std::memcpy(&w, &joined, sizeof w);
  w <<= 8 * (16 - length);
  constexpr std::uint64_t LOW_NIBBLES = 0x0F0F0F0F0F0F0F0F;
  const std::uint64_t first8 = static_cast<std::uint64_t>(w) & LOW_NIBBLES;
  const std::uint64_t last8 = static_cast<std::uint64_t>(w >> 64) & LOW_NIBBLES;
  const std::uint64_t mantissa = eight_digits(first8) * 100000000 + eight_digits(last8);

  // At most 15 digits and 14 decimals: both operands exact, one rounding.
  const double magnitude =
      static_cast<double>(static_cast<std::int64_t>(mantissa)) / EXACT_POWERS[fraction];
  value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) ^
                                (static_cast<std::uint64_t>(negative) << 63));
  return p + length;
}

const char* parse_plain_number(const char* p, const char* const end, double& value) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = (*p++ == '-');

  // The integer digits, then those after a full stop, in one mantissa.
  std::uint64_t mantissa = 0;
  const char* const first = p;
  p = read_digits(p, end, mantissa);
  std::ptrdiff_t digits = p - first;
  std::ptrdiff_t decimals = 0;
  if (p != end && *p == '.') {
    const char* const after_point = p + 1;
    p = read_digits(after_point, end, mantissa);
    decimals = p - after_point;
    digits += decimals;
  }
  if (digits == 0 || digits > KEPT_DIGITS) return nullptr;

  int exponent = 0;
  p = read_exponent(p, end, exponent);
  if (p == nullptr) return nullptr;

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
    if (significant < KEPT_DIGITS) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(d);
      if (after_point) --scale;
    } else {
      if (significant == KEPT_DIGITS)
        digit20 = d;
      else if (d != 0)
        sticky = true;
      if (!after_point) ++scale;
    }
    ++significant;
  }

  int exponent = 0;
  if (read_exponent(p, end, exponent) != end) return false;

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
