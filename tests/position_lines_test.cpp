// Lines of a file of positions, as molvard paths reads them.
#include "molvard/position_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numbers/number_parser.h"

namespace {

using molvard::PositionLine;

// Reads TEXT as a line from a buffer: a line feed after it, the reach of the
// reader readable. The texts of the result point into the buffer, kept
// until the next call.
PositionLine read(const std::string& text, bool first) {
  static std::string buffer;
  buffer = text + "\n" + std::string(molvard::LINE_REACH, 'x');
  return molvard::read_position_line(buffer.data(), buffer.data() + text.size(), first);
}

double number(const char* text) {
  double v = 0;
  EXPECT_TRUE(parse_number(text, std::strlen(text), v)) << text;
  return v;
}

// clang-format off
struct PositionCase { const char* line; const char* ra; const char* dec; };
constexpr PositionCase POSITIONS[] = {
    // Separators: blanks, one comma with or without blanks, any bytes of 32
    // and below around them (tab, carriage return).
    {"10.3 45.6",                "10.3", "45.6"},
    {"10.3,45.6",                "10.3", "45.6"},
    {"  10.3 ,\t45.6 \r",        "10.3", "45.6"},
    {"10.3,   -45.6",            "10.3", "-45.6"},
    // The console's number syntax: signs, no digit before the point,
    // exponents, Inf and NaN (a position; whether it traps is decided later).
    {"+.5 -.25",                 "+.5",  "-.25"},
    {"1E2 5e-1",                 "1E2",  "5e-1"},
    {"-Inf nan",                 "-Inf", "nan"},
    {". 5",                      ".",    "5"},
    // Beyond the short form: 17 significant digits, 30 digits.
    {"359.99999999999994 -0",    "359.99999999999994", "-0"},
    {"123456789012345678901234567890 1", "123456789012345678901234567890", "1"},
};
// clang-format on

TEST(PositionLines, PositionsReadAsTheConsoleReadsNumbers) {
  for (const bool first : {true, false}) {
    for (const PositionCase& c : POSITIONS) {
      const PositionLine p = read(c.line, first);
      ASSERT_EQ(p.kind, PositionLine::position) << c.line;
      EXPECT_EQ(p.ra_text, c.ra) << c.line;
      EXPECT_EQ(p.dec_text, c.dec) << c.line;
      const double ra = number(c.ra), dec = number(c.dec);
      EXPECT_EQ(std::memcmp(&p.ra, &ra, sizeof ra), 0) << c.line;
      EXPECT_EQ(std::memcmp(&p.dec, &dec, sizeof dec), 0) << c.line;
    }
  }
}

// clang-format off
struct OtherCase { const char* line; PositionLine::Kind first; PositionLine::Kind later; const char* bad_field; };
constexpr OtherCase OTHERS[] = {
    // Blank lines and comments, anywhere.
    {"",                 PositionLine::skipped, PositionLine::skipped, ""},
    {" \t\r",            PositionLine::skipped, PositionLine::skipped, ""},
    {"# ra dec",         PositionLine::skipped, PositionLine::skipped, ""},
    {"   #",             PositionLine::skipped, PositionLine::skipped, ""},
    // A header of words only as the first line.
    {"ra dec",           PositionLine::header,  PositionLine::bad,     "ra"},
    {"RA,DEC,MAG",       PositionLine::header,  PositionLine::bad,     ""},
    {"\"ra\",\"dec\"",   PositionLine::header,  PositionLine::bad,     "\"ra\""},
    {"ra_deg 5",         PositionLine::bad,     PositionLine::bad,     "ra_deg"},
    // Not two fields.
    {"10.3",             PositionLine::bad,     PositionLine::bad,     ""},
    {"10.3 45.6 7",      PositionLine::bad,     PositionLine::bad,     ""},
    {"10.3,,45.6",       PositionLine::bad,     PositionLine::bad,     ""},
    {",10.3 45.6",       PositionLine::bad,     PositionLine::bad,     ""},
    {"10.3 45.6,",       PositionLine::bad,     PositionLine::bad,     ""},
    // A field that is no number; the first such is named.
    {"5 abc",            PositionLine::bad,     PositionLine::bad,     "abc"},
    {"1.2.3 4",          PositionLine::bad,     PositionLine::bad,     "1.2.3"},
    {"10.3 4e",          PositionLine::bad,     PositionLine::bad,     "4e"},
    {"10,3 45,6",        PositionLine::bad,     PositionLine::bad,     ""},
};
// clang-format on

TEST(PositionLines, SkippedHeaderAndBadLines) {
  for (const OtherCase& c : OTHERS) {
    for (const bool first : {true, false}) {
      const PositionLine p = read(c.line, first);
      EXPECT_EQ(p.kind, first ? c.first : c.later) << c.line << " first=" << first;
      if (p.kind == PositionLine::bad) {
        EXPECT_NE(p.error, nullptr) << c.line;
        EXPECT_EQ(p.bad_field, c.bad_field) << c.line;
      }
    }
  }
}

// A last line that ends at the end of the data, with a line feed put after
// it by the reader, and numbers running up to the end of a buffer.
TEST(PositionLines, NumbersUpToTheEndOfTheLine) {
  for (const char* text : {"1 2", "1.123456789012 -2.12345678901234"}) {
    std::string buffer = std::string(text) + "\n" + std::string(molvard::LINE_REACH, '7');
    const PositionLine p =
        molvard::read_position_line(buffer.data(), buffer.data() + std::strlen(text), true);
    ASSERT_EQ(p.kind, PositionLine::position) << text;
    const std::string dec = std::string(text).substr(std::string(text).find(' ') + 1);
    EXPECT_EQ(p.dec, number(dec.c_str())) << text;
  }
}

}  // namespace
