// Numbers read where they lie in the input buffer, plain ones and short ones
// (16 bytes at once), against the token reading one byte at a time.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "numbers/number_parser.h"

namespace {

// A token in a buffer, followed by a blank and bytes that could pass for
// more of a number.
struct InBuffer {
  char bytes[64];
  const char* stop = nullptr;
  double value = -1.0;
  const char* short_stop = nullptr;
  double short_value = -1.0;
};

InBuffer read_in_buffer(const std::string& token, char blank) {
  InBuffer b;
  std::memset(b.bytes, '7', sizeof b.bytes);
  std::memcpy(b.bytes, token.data(), token.size());
  b.bytes[token.size()] = blank;
  b.stop = parse_plain_number(b.bytes, b.bytes + sizeof b.bytes, b.value);
  b.short_stop = parse_short_number(b.bytes, b.bytes + sizeof b.bytes, b.short_value);
  return b;
}

TEST(PlainNumber, StopsAtTheBlankWithTheTokensValue) {
  // clang-format off
  const char* const TOKENS[] = {
      "10.3", "-45.6", "+359.99", "0", "-0", ".5", "5.", "12345678.12345678",
      "99999999.9", "1.25e2", "7E-3", "1e+", "0.000000000000000001", "123456789012345678",
  };
  // clang-format on
  for (const char* t : TOKENS) {
    for (char blank : {' ', '\n', '\r', '\x1a'}) {
      const InBuffer b = read_in_buffer(t, blank);
      double expected = 0.0;
      ASSERT_TRUE(parse_number(t, std::strlen(t), expected)) << t;
      ASSERT_EQ(b.stop, b.bytes + std::strlen(t)) << t;
      EXPECT_EQ(std::memcmp(&b.value, &expected, sizeof expected), 0) << t;
    }
  }
}

TEST(PlainNumber, LeavesOtherTokensToTheFullReading) {
  // Not a plain number where it starts: no value.
  for (const char* t : {"abc", "Inf", "nan", "-", ".", "E5", "1e", "1ex", "12345678901234567890"}) {
    const InBuffer b = read_in_buffer(t, ' ');
    EXPECT_EQ(b.stop, nullptr) << t;
    EXPECT_EQ(b.value, -1.0) << t;
  }
  // A plain number that stops before the token's end: the byte after it is
  // no blank, and the reader then takes the whole token.
  for (const char* t : {"12,5", "1.2.3", "4-", "1e5x"}) {
    const InBuffer b = read_in_buffer(t, ' ');
    ASSERT_NE(b.stop, nullptr) << t;
    EXPECT_GT(static_cast<unsigned char>(*b.stop), 32) << t;
  }
}

// The short reading takes an optional sign and at most 15 bytes of digits
// and one full stop, ended by a blank before the end of the data.
TEST(ShortNumber, TakesShortTokensAndLeavesTheRest) {
  struct Case {
    const char* token;
    bool taken;
  };
  // clang-format off
  const Case CASES[] = {
      {"10.3",             true},
      {"-45.6",            true},
      {"+0.5",             true},
      {"-0",               true},   // negative zero
      {"5.",               true},   // point last
      {".5",               true},   // point first
      {"123456789012345",  true},   // 15 digits: the most
      {"-12345678.123456", true},   // sign, then 15 bytes
      {"1234567890123456", false},  // 16 digits
      {"12345678.1234567", false},  // 16 bytes with the point
      {"-",                false},  // no digit
      {".",                false},
      {"1.2.3",            false},  // two points
      {"1e5",              false},  // exponents go the plain way
      {"+-1",              false},
      {"12,5",             false},
      {"1\x80",           false},  // a byte above 127
  };
  // clang-format on
  for (const Case& c : CASES) {
    const std::string t = c.token;
    for (char blank : {' ', '\n', '\x1a', '\0'}) {
      const InBuffer b = read_in_buffer(t, blank);
      if (!c.taken) {
        EXPECT_EQ(b.short_stop, nullptr) << t;
        EXPECT_EQ(b.short_value, -1.0) << t;
        continue;
      }
      double expected = 0.0;
      ASSERT_TRUE(parse_number(t.data(), t.size(), expected)) << t;
      ASSERT_EQ(b.short_stop, b.bytes + t.size()) << t;
      EXPECT_EQ(std::memcmp(&b.short_value, &expected, sizeof expected), 0) << t;
    }
  }
}

// A blank that lies at or past the end of the data is no blank: the bytes
// there are only room to read into.
TEST(ShortNumber, TrustsNoByteAtOrPastTheEnd) {
  InBuffer b = read_in_buffer("271.125", ' ');
  double value = -1.0;
  EXPECT_EQ(parse_short_number(b.bytes, b.bytes + 7, value), nullptr);  // blank at the end
  EXPECT_EQ(parse_short_number(b.bytes, b.bytes + 3, value), nullptr);  // token runs past it
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(parse_short_number(b.bytes, b.bytes + 8, value), b.bytes + 7);
  EXPECT_EQ(value, 271.125);
}

TEST(PlainNumber, AgreesWithTheTokenReadingOnRandomDigits) {
  std::mt19937_64 hasard(17);
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    if (hasard() % 3 == 0) t += "+-"[hasard() % 2];
    const int whole = static_cast<int>(hasard() % 11);
    for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + hasard() % 10);
    if (hasard() % 4 != 0) {
      t += '.';
      const int fraction = static_cast<int>(hasard() % 11);
      for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + hasard() % 10);
    }
    double expected = 0.0;
    const bool accepted = parse_number(t.data(), t.size(), expected);
    const InBuffer b = read_in_buffer(t, ' ');
    if (b.stop == b.bytes + t.size()) {
      ASSERT_TRUE(accepted) << t;
      ASSERT_EQ(std::memcmp(&b.value, &expected, sizeof expected), 0) << t;
    } else {
      ASSERT_EQ(b.stop, nullptr) << t;  // no digit, or more than 19
    }
    // The short reading takes every such token of up to 15 bytes after the
    // sign that has a digit, with the same value, and no other.
    const std::size_t sign = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    const bool short_token =
        t.size() - sign <= 15 && t.find_first_of("0123456789") != std::string::npos;
    if (short_token) {
      ASSERT_EQ(b.short_stop, b.bytes + t.size()) << t;
      ASSERT_EQ(std::memcmp(&b.short_value, &expected, sizeof expected), 0) << t;
    } else {
      ASSERT_EQ(b.short_stop, nullptr) << t;
    }
  }
}

// Every length of digit run and every place of the full stop among up to
// 19 digits, against the correctly rounded value std::from_chars gives (an
// independent reference, where the random test above compares the reader
// with itself beyond 15 bytes), and ends of the data inside a run (digits
// lie past it).
TEST(PlainNumber, ReadsRunsOfDigitsOfEveryLengthToTheNearestDouble) {
  std::mt19937_64 hasard(29);
  for (int digits = 1; digits <= 19; ++digits) {
    for (int point = -1; point <= digits; ++point) {
      std::string t;
      for (int k = 0; k < digits; ++k) {
        if (k == point) t += '.';
        t += static_cast<char>('0' + (k == 0 ? 1 + hasard() % 9 : hasard() % 10));
      }
      if (point == digits) t += '.';
      const InBuffer b = read_in_buffer(t, ',');
      double expected = 0.0;
      ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), expected).ptr, t.data() + t.size());
      ASSERT_EQ(b.stop, b.bytes + t.size()) << t;
      EXPECT_EQ(std::memcmp(&b.value, &expected, sizeof expected), 0) << t;
    }
  }
  // Twenty digits, in one run or across the point: refused.
  for (const char* t : {"12345678901234567890", "1234567890.1234567890", ".12345678901234567890"})
    EXPECT_EQ(read_in_buffer(t, ',').stop, nullptr) << t;
  // The data ends inside a run of digits: nothing past the end is read.
  const char digits[] = "98765432109876543";
  for (std::size_t end = 1; end < sizeof digits - 1; ++end) {
    double value = -1.0, expected = 0.0;
    EXPECT_EQ(parse_plain_number(digits, digits + end, value), digits + end) << end;
    std::from_chars(digits, digits + end, expected);
    EXPECT_EQ(value, expected) << end;
  }
}

}  // namespace
