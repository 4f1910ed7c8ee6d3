// Quembrant on arbitrary doubles that stay below the trap bounds, with the
// program's floating-point traps enabled (a trap is a finding).
//
// Input: 16 bytes, the right ascension and the declination in radians.
//
// Checks: the path is printable ASCII and has one of the three shapes, chosen
// by the declination against 88 and 89 degrees and with the hemisphere of its
// sign; each cell text reads back to its cell value, rounded to ten
// significant digits (exact below 10^8).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "numbers/fp_env.h"
#include "tiles/mxcsr.h"
#include "tiles/quembrant.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_TO63 = 9223372036854775808.0;

// The cell of ANGLE (radians) in single precision, by the cell arithmetic;
// false when the arithmetic would trap (NaN, overflow, beyond 2^63 quarters).
bool cell_value(double angle, float& cell) {
  const double quarters = angle / PI * 180.0 * 4.0;
  if (!std::isfinite(quarters) || std::fabs(quarters) >= TWO_TO63) return false;
  cell = static_cast<float>(static_cast<std::int64_t>(quarters)) * 0.25f;
  return true;
}

// Decimal digits without leading or trailing zeros, and the power of ten of
// the last one; "0" for zero.
struct Decimal {
  bool negative;
  std::string digits;
  int exp10;
  bool operator==(const Decimal&) const = default;
};

Decimal normalise(bool negative, std::string digits, int exp10) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {false, "0", 0};
  digits.erase(0, first);
  const std::size_t last = digits.find_last_not_of('0');
  exp10 += static_cast<int>(digits.size() - 1 - last);
  digits.erase(last + 1);
  return {negative, digits, exp10};
}

// A cell text: an optional minus, digits, a full stop and two digits.
bool read_cell_text(std::string_view text, Decimal& out) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || text.size() != point + 3) return false;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    digits.push_back(text[i]);
  }
  out = normalise(negative, digits, -2);
  return true;
}

// The cell value rounded to ten significant digits, half to even, through
// the C library's exact decimal conversion.
Decimal ten_digits(float cell) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9e", static_cast<double>(cell));
  std::string_view t = text;
  const bool negative = t[0] == '-';
  if (negative) t.remove_prefix(1);
  const std::size_t e = t.find('e');
  std::string digits;
  for (const char c : t.substr(0, e))
    if (c != '.') digits.push_back(c);
  const int exp10 = std::atoi(std::string(t.substr(e + 1)).c_str()) - 9;
  return normalise(negative, digits, exp10);
}

void check_cell_text(std::string_view text, float cell, const char* which,
                     const std::string& path) {
  Decimal got{};
  FUZZ_CHECK(read_cell_text(text, got), "%s text '%.*s' in %s", which,
             static_cast<int>(text.size()), text.data(), path.c_str());
  FUZZ_CHECK(text[0] != '-' || cell < 0, "%s: a minus sign on %.9g in %s", which,
             static_cast<double>(cell), path.c_str());
  FUZZ_CHECK(got == ten_digits(cell), "%s text '%.*s' for the cell %.9g in %s", which,
             static_cast<int>(text.size()), text.data(), static_cast<double>(cell), path.c_str());
  if (std::fabs(cell) < 1e8f) {
    FUZZ_CHECK(std::strtod(std::string(text).c_str(), nullptr) == static_cast<double>(cell),
               "%s text '%.*s' not exact for %.9g", which, static_cast<int>(text.size()),
               text.data(), static_cast<double>(cell));
  }
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size != 16) return 0;
  double alpha = 0, delta = 0;
  std::memcpy(&alpha, bytes, 8);
  std::memcpy(&delta, bytes + 8, 8);
  float ra_cell = 0, dec_cell = 0;
  if (std::isnan(delta) || !cell_value(alpha, ra_cell) || !cell_value(std::fabs(delta), dec_cell))
    return 0;

  fp_set_traps();
  const std::string path = Quembrant(alpha, delta);
  fp_restore(tiles::MXCSR_ALL_MASKED);

  for (const char c : path) FUZZ_CHECK(c > 32 && c < 127, "byte %d in %s", c, path.c_str());

  const char S = delta < 0 ? 'S' : 'N';
  const double magnitude = std::fabs(delta);
  const double cap = 88.0 / 180.0 * PI;
  const double top = 89.0 / 180.0 * PI;
  std::string_view p = path;
  FUZZ_CHECK(p.size() > 5 && p.substr(p.size() - 5) == ".RADX", "extension: %s", path.c_str());
  p.remove_suffix(5);

  if (magnitude >= top) {
    FUZZ_CHECK(path == std::string("G:\\MOLVARD\\poles\\") + S + "89.RADX", "top cap, %.17g: %s",
               delta, path.c_str());
  } else if (magnitude >= cap) {
    const std::string directory = "G:\\MOLVARD\\poles\\";
    FUZZ_CHECK(starts_with(p, directory) && p.size() > directory.size() && p[directory.size()] == S,
               "cap, %.17g: %s", delta, path.c_str());
    const std::string_view sd = p.substr(directory.size() + 1);
    FUZZ_CHECK(sd == "88.00" || sd == "88.25" || sd == "88.50" || sd == "88.75", "cap band: %s",
               path.c_str());
    check_cell_text(sd, dec_cell, "declination", path);
  } else {
    // G:\MOLVARD\ S SD \ SA S SD
    const std::string root = "G:\\MOLVARD\\";
    FUZZ_CHECK(starts_with(p, root) && p.size() > root.size() && p[root.size()] == S,
               "band, %.17g: %s", delta, path.c_str());
    p.remove_prefix(root.size() + 1);
    const std::size_t separator = p.find('\\');
    FUZZ_CHECK(separator != std::string_view::npos, "no file name: %s", path.c_str());
    const std::string_view sd = p.substr(0, separator);
    const std::string_view file = p.substr(separator + 1);
    const std::string tail = S + std::string(sd);
    FUZZ_CHECK(file.size() > tail.size() && file.substr(file.size() - tail.size()) == tail,
               "file name does not end in the directory's band: %s", path.c_str());
    const std::string_view sa = file.substr(0, file.size() - tail.size());
    check_cell_text(sd, dec_cell, "declination", path);
    check_cell_text(sa, ra_cell, "right ascension", path);
  }
  return 0;
}
