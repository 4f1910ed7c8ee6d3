// Plain numbers read where they lie in the input buffer (digits taken 16
// bytes at a time) against the token reading one byte at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "console/number_parser.h"

namespace {

// A token in a buffer, followed by a blank and bytes that could pass for
// more of a number.
struct InBuffer {
  char bytes[64];
  const char* stop = nullptr;
  double value = -1.0;
};

InBuffer read_in_buffer(const std::string& token, char blank) {
  InBuffer b;
  std::memset(b.bytes, '7', sizeof b.bytes);
  std::memcpy(b.bytes, token.data(), token.size());
  b.bytes[token.size()] = blank;
  b.stop = parse_plain_number(b.bytes, b.bytes + sizeof b.bytes, b.value);
  return b;
}

TEST(PlainNumber, StopsAtTheBlankWithTheTokensValue) {
  // clang-format off
  const char* const kTokens[] = {
      "10.3", "-45.6", "+359.99", "0", "-0", ".5", "5.", "12345678.12345678",
      "99999999.9", "1.25e2", "7E-3", "1e+", "0.000000000000000001", "123456789012345678",
  };
  // clang-format on
  for (const char* t : kTokens) {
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
  }
}

}  // namespace
