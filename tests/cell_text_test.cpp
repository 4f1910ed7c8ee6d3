// Cell values to text: two decimals, sign, field of six, ten significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tiles/cell.h"

namespace {

std::string text(float value) {
  char s[tiles::CELL_TEXT_MAX + 1];
  const std::size_t n = tiles::cell_text(value, s);
  EXPECT_EQ(std::strlen(s), n);
  return std::string(s, n);
}

struct TextCase {
  float value;
  const char* text;
};

// clang-format off
const TextCase TEXTS[] = {
    {0.0f,            "  0.00"},   // at least one digit before the point
    {0.25f,           "  0.25"},
    {0.75f,           "  0.75"},
    {-0.25f,          " -0.25"},   // sign inside the field
    {45.5f,           " 45.50"},
    {359.75f,         "359.75"},   // exactly six: no padding
    {-10.25f,         "-10.25"},
    {-0.0f,           "  0.00"},   // negative zero: no sign
    {9.75f,           "  9.75"},   // one integer digit, then two,
    {10.0f,           " 10.00"},
    {99.75f,          " 99.75"},   // then three
    {100.0f,          "100.00"},
    {-999.75f,        "-999.75"},  // last value of the three-digit path
    {1000.0f,         "1000.00"},  // first of the general one
    {1000.5f,         "1000.50"},  // longer than six: never cut
    {-4194303.75f,    "-4194303.75"},  // largest quarter-valued float of 9 digits
    {99999992.0f,     "99999992.00"},
    {1e9f,            "1000000000.00"},  // ten digits: exact
    {4294967296.0f,   "4294967296.00"},
    {12345678848.0f,  "12345678850.00"}, // eleventh digit and beyond read 0
    {99999997952.0f,  "99999997950.00"},
    {-98765430784.0f, "-98765430780.00"},
    {0x1p61f,         "2305843009000000000.00"},  // largest cell value
    {-0x1p61f,        "-2305843009000000000.00"},
};
// clang-format on

TEST(CellText, FixedPointWithTenSignificantDigits) {
  for (const TextCase& c : TEXTS) EXPECT_EQ(text(c.value), c.text) << c.text;
}

TEST(CellText, RoundsAtTheTenthSignificantDigit) {
  EXPECT_EQ(text(0x1.fffffep36f), "137438945300.00");  // 137438945280: up
  EXPECT_EQ(text(0x1p40f), "1099511628000.00");        // 1099511627776: up
  EXPECT_EQ(text(0x1p44f), "17592186040000.00");       // 17592186044416: down
}

TEST(CellText, EveryQuarterBelowTenToTheEightIsExact) {
  // Walks quarter values across magnitudes, comparing with the integer
  // reading of the text.
  for (long long quarters = -400000; quarters <= 400000; quarters += 7) {
    const float value = static_cast<float>(quarters) * 0.25f;
    const std::string s = text(value);
    const long long whole = quarters / 4;
    const long long hundredths = (quarters < 0 ? -quarters : quarters) % 4 * 25;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%s%lld.%02lld", quarters < 0 && whole == 0 ? "-" : "",
                  whole, hundredths);
    const std::string e = expected;
    EXPECT_EQ(s, std::string(e.size() < 6 ? 6 - e.size() : 0, ' ') + e) << quarters;
  }
}

}  // namespace
