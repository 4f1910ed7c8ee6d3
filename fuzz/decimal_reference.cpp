// Exact decimal -> double with GMP: the value is a fraction of two big
// integers, and the double is found by comparing remainders, never by
// floating-point arithmetic.
#include "decimal_reference.h"

#include <gmp.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool same_word(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != word[i]) return false;
  }
  return true;
}

// RAII for one mpz_t.
struct Big {
  mpz_t v;
  Big() { mpz_init(v); }
  ~Big() { mpz_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
};

// The double nearest DIGITS * 10^EXP10 (DIGITS a non-empty string of
// decimal digits, not all zero), ties to even, with overflow to infinity and
// underflow to zero.
double nearest_double(const std::string& digits, long exp10) {
  const long length = static_cast<long>(digits.size());
  // Far outside the range of doubles the answer does not need the digits.
  if (exp10 + length > 400) return std::numeric_limits<double>::infinity();
  if (exp10 + length < -400) return 0.0;

  Big num, den, scaled, quotient, remainder, twice;
  mpz_set_str(num.v, digits.c_str(), 10);
  mpz_set_ui(den.v, 1);
  Big power;
  mpz_ui_pow_ui(power.v, 10, static_cast<unsigned long>(exp10 >= 0 ? exp10 : -exp10));
  if (exp10 >= 0)
    mpz_mul(num.v, num.v, power.v);
  else
    mpz_set(den.v, power.v);

  // Binary exponent e with 2^52 <= num / (den * 2^e) < 2^53.
  long e = static_cast<long>(mpz_sizeinbase(num.v, 2)) -
           static_cast<long>(mpz_sizeinbase(den.v, 2)) - 53;
  auto quotient_at = [&](long exponent) {
    // quotient = floor(num / (den * 2^exponent)), remainder alongside.
    Big n, d;
    mpz_set(n.v, num.v);
    mpz_set(d.v, den.v);
    if (exponent >= 0)
      mpz_mul_2exp(d.v, d.v, static_cast<mp_bitcnt_t>(exponent));
    else
      mpz_mul_2exp(n.v, n.v, static_cast<mp_bitcnt_t>(-exponent));
    mpz_fdiv_qr(quotient.v, remainder.v, n.v, d.v);
    mpz_set(scaled.v, d.v);
  };
  for (;;) {
    quotient_at(e);
    const std::size_t bits = mpz_sgn(quotient.v) == 0 ? 0 : mpz_sizeinbase(quotient.v, 2);
    if (bits > 53) {
      ++e;
    } else if (bits < 53 && e >= -1074) {
      --e;
    } else {
      break;
    }
  }
  // Below the normal range the last bit is worth 2^-1074.
  if (e < -1074) {
    e = -1074;
    quotient_at(e);
  }

  // Round to nearest, ties to even.
  mpz_mul_2exp(twice.v, remainder.v, 1);
  const int cmp = mpz_cmp(twice.v, scaled.v);
  if (cmp > 0 || (cmp == 0 && mpz_odd_p(quotient.v))) mpz_add_ui(quotient.v, quotient.v, 1);

  // At most 2^53 here: exact as a double, and ldexp by a power of two is
  // exact while the result is finite and not below 2^-1074.
  const double q = static_cast<double>(mpz_get_ui(quotient.v));
  if (q == 0) return 0.0;
  if (e + 52 > 1023 || (e + 52 == 1023 && q >= 9007199254740992.0))
    return std::numeric_limits<double>::infinity();
  return std::ldexp(q, static_cast<int>(e));
}

}  // namespace

ReferenceNumber reference_number(std::string_view token) {
  const ReferenceNumber rejected{false, false, 0};
  std::string_view rest = token;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (same_word(rest, "inf")) {
    const double inf = std::numeric_limits<double>::infinity();
    return {true, false, negative ? -inf : inf};
  }
  if (same_word(rest, "nan")) return {true, true, 0};

  // Mantissa up to the exponent letter, exponent after it.
  const std::size_t letter = rest.find_first_of("eE");
  const std::string_view mantissa = rest.substr(0, letter);
  std::string_view exponent_text;
  if (letter != std::string_view::npos) {
    exponent_text = rest.substr(letter + 1);
    if (exponent_text.empty()) return rejected;
  }

  // Mantissa: digits and at most one point.
  std::string digits;
  long exp10 = 0;
  bool point = false;
  for (const char c : mantissa) {
    if (c == '.') {
      if (point) return rejected;
      point = true;
    } else if (digit(c)) {
      digits.push_back(c);
      if (point) --exp10;
    } else {
      return rejected;
    }
  }

  // Exponent: a sign and digits, or digits; a lone sign is exponent 0.
  long exponent = 0;
  if (letter != std::string_view::npos) {
    std::string_view e = exponent_text;
    bool exponent_negative = false;
    if (e[0] == '+' || e[0] == '-') {
      exponent_negative = e[0] == '-';
      e.remove_prefix(1);
    }
    for (const char c : e) {
      if (!digit(c)) return rejected;
      if (exponent < 100'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  // Significant digits only: no leading zeros, no trailing zeros.
  const std::size_t first = digits.find_first_not_of('0');
  const double zero = negative ? -0.0 : 0.0;
  if (first == std::string::npos) return {true, false, zero};
  digits.erase(0, first);
  const std::size_t last = digits.find_last_not_of('0');
  exp10 += static_cast<long>(digits.size() - 1 - last);
  digits.erase(last + 1);
  exp10 += exponent;

  // Nineteen significant digits, the rest rounding them half to even.
  if (digits.size() > 19) {
    const std::string tail = digits.substr(19);
    digits.erase(19);
    exp10 += static_cast<long>(tail.size());
    bool up = false;
    if (tail[0] > '5') {
      up = true;
    } else if (tail[0] == '5') {
      const bool beyond_half = tail.find_first_not_of('0', 1) != std::string::npos;
      up = beyond_half || ((digits.back() - '0') % 2 == 1);
    }
    if (up) {
      // Add one to the 19 digits; all nines become 1 followed by zeros.
      int i = 18;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
        digits[static_cast<std::size_t>(i--)] = '0';
      if (i < 0)
        digits.insert(digits.begin(), '1');
      else
        ++digits[static_cast<std::size_t>(i)];
    }
  }

  const double magnitude = nearest_double(digits, exp10);
  return {true, false, negative ? -magnitude : magnitude};
}
