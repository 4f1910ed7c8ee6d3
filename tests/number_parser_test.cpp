// Number tokens: grammar, rounding to the nearest double, and no trap.
#include "numbers/number_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "numbers/fp_env.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

struct Accepted {
  const char* token;
  double value;
};

// clang-format off
const Accepted ACCEPTED[] = {
    {"10.3",          10.3},
    {"45.6",          45.6},
    {"-10.3",        -10.3},
    {"+7",            7},
    {"999",           999},      // every way of writing the sentinel
    {"999.0",         999},
    {"9.99e2",        999},
    {"+999",          999},
    {"0999",          999},
    {"99900e-2",      999},
    {".5",            0.5},
    {"5.",            5},
    {"1E3",           1000},
    {"1e+3",          1000},
    {"1e-3",          0.001},
    {"1e+",           1},        // exponent sign without digits: exponent 0
    {"2e-",           2},
    {".",             0},        // no digit before the exponent: 0
    {"E5",            0},
    {"-.e7",         -0.0},
    {"+",             0},
    {"00000000000000000000000000001.5", 1.5},   // leading zeros are not significant
    {"0.000000000000000000000000000015", 1.5e-29},
    {"1e308",         1e308},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"1e309",         INF},     // too large: infinity, no error
    {"-1e400",       -INF},
    {"1e99999999999999999999", INF},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},   // smallest denormal
    {"2.4703282292062328e-324", 4.9406564584124654e-324},   // above half of it
    {"2.4703282292062327e-324", 0},                          // below half of it
    {"1e-400",        0},        // too small: zero, no error
    {"-1e-400",      -0.0},
    {"0.1",           0.1},
    {"123456789012345678",  123456789012345678.0},
    {"9007199254740993",    9007199254740992.0},    // 2^53 + 1, tie to even
    {"9007199254740995",    9007199254740996.0},
    {"Inf",           INF},
    {"-INF",         -INF},
    {"+iNf",          INF},
};

// The 20th significant digit rounds the first 19, half to even; later
// digits only break ties.
const Accepted NINETEEN_DIGITS[] = {
    // Near 2^53 + 1, the midpoint between two doubles: the kept decimal lands
    // on the midpoint exactly and ties to even, where the full decimal would
    // not.
    {"9007199254740993.0001",      9007199254740992.0},  // 20th digit 1: down
    {"9007199254740993.00049999",  9007199254740992.0},  // 20th digit 4: down, later ignored
    {"9007199254740993.0006",      9007199254740994.0},  // 20th digit 6: up
    // Near 2^54 + 2 and 2^54 + 6, 5 as the 20th digit.
    {"18014398509481986.005",      18014398509481984.0}, // kept digits even: stay
    {"18014398509481989.995",      18014398509481992.0}, // kept digits odd: up
    {"18014398509481986.0050001",  18014398509481988.0}, // a later non-zero digit: up
    // All nines carry into a new digit.
    {"99999999999999999995",       1e20},
    // A 19th digit of 0 is kept: with only 18 digits kept the value would be
    // the midpoint 18014398509418689 and tie down to ...688.
    {"18014398509418689.00579769313", 18014398509418690.0},
};
// clang-format on

double parse(const char* token, bool* ok = nullptr) {
  double value = -12345.0;
  const bool accepted = parse_number(token, std::strlen(token), value);
  if (ok) *ok = accepted;
  return value;
}

// Every token of the table is accepted with exactly its value, sign of zero
// included.
template <std::size_t N>
void expect_accepted(const Accepted (&table)[N]) {
  for (const Accepted& c : table) {
    bool ok = false;
    const double v = parse(c.token, &ok);
    EXPECT_TRUE(ok) << c.token;
    EXPECT_EQ(v, c.value) << c.token;
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.token;
  }
}

TEST(NumberParser, AcceptedTokensAndTheirValues) { expect_accepted(ACCEPTED); }

TEST(NumberParser, NineteenSignificantDigits) { expect_accepted(NINETEEN_DIGITS); }

TEST(NumberParser, NanInAnyCase) {
  for (const char* token : {"Nan", "nan", "NAN", "-nAn", "+NaN"}) {
    bool ok = false;
    EXPECT_TRUE(std::isnan(parse(token, &ok))) << token;
    EXPECT_TRUE(ok) << token;
  }
}

TEST(NumberParser, RejectedTokens) {
  for (const char* token : {"abc", "12,5",    // no comma as decimal separator
                            "1e", "E", ".e",  // ends right after the exponent letter
                            "1e+5x", "1.2.3", "--1", "+-1", "1-", "0x10", "1d5", "Infinity", "Inf5",
                            "nan1", "In", "1e5.5", "5e+-1"}) {
    bool ok = true;
    const double v = parse(token, &ok);
    EXPECT_FALSE(ok) << token;
    EXPECT_EQ(v, -12345.0) << "value left alone: " << token;
  }
}

TEST(NumberParser, NoTrapFiresWhateverTheToken) {
  // With the program's traps enabled, the conversions that overflow,
  // underflow or need the slow path must come out quietly.
  fp_set_traps();
  const char* tokens[] = {"1e309",
                          "-1e400",
                          "1e-400",
                          "4.9406564584124654e-324",
                          "1.7976931348623159e308",
                          "123456789012345678901234567890e-350",
                          "Inf",
                          "Nan",
                          "0.1",
                          "12345678901234567890123e290"};
  for (const char* token : tokens) {
    double value = 0;
    EXPECT_TRUE(parse_number(token, std::strlen(token), value)) << token;
  }
  fp_restore(0x1F80);
  EXPECT_EQ(parse("1.7976931348623159e308"), INF);  // rounds past the largest double
  EXPECT_EQ(parse("12345678901234567890123e290"), INF);
}

}  // namespace
