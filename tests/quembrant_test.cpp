// Quembrant: positions against paths, and the quarter-degree round trip.
#include "tiles/quembrant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Degrees to radians as the console does it: divide by 180 first, then pi.
double rad(double degrees) { return degrees / 180.0 * 3.141592653589793; }

struct PathCase {
  double ra, dec;  // degrees
  const char* path;
};

// clang-format off
constexpr PathCase PATHS[] = {
    // Ordinary cells, both hemispheres.
    {10.3,        45.6,  R"(G:\MOLVARD\N45.50\10.25N45.50.RADX)"},
    {10.3,       -45.6,  R"(G:\MOLVARD\S45.50\10.25S45.50.RADX)"},
    {0,           0,     R"(G:\MOLVARD\N0.00\0.00N0.00.RADX)"},
    // The southern band just below the equator is its own, S0.00.
    {0,          -0.1,   R"(G:\MOLVARD\S0.00\0.00S0.00.RADX)"},
    // Right ascension is not reduced to one turn; truncation is toward zero
    // and the zero cell carries no sign.
    {359.99,      0,     R"(G:\MOLVARD\N0.00\359.75N0.00.RADX)"},
    {360,         0,     R"(G:\MOLVARD\N0.00\360.00N0.00.RADX)"},
    {400,         0,     R"(G:\MOLVARD\N0.00\400.00N0.00.RADX)"},
    {-10.3,       0,     R"(G:\MOLVARD\N0.00\-10.25N0.00.RADX)"},
    {-0.1,        0,     R"(G:\MOLVARD\N0.00\0.00N0.00.RADX)"},
    // A quarter-degree value whose product lands a hair below 13: cell 3.00.
    {3.25,        0,     R"(G:\MOLVARD\N0.00\3.00N0.00.RADX)"},
    {0,          81.5,   R"(G:\MOLVARD\N81.25\0.00N81.25.RADX)"},
    // Cap threshold: 87.99 is still ordinary, 88 exactly is polar.
    {12,         87.99,  R"(G:\MOLVARD\N87.75\12.00N87.75.RADX)"},
    {12,         88,     R"(G:\MOLVARD\poles\N88.00.RADX)"},
    {12,         88.3,   R"(G:\MOLVARD\poles\N88.25.RADX)"},
    {12,         88.99,  R"(G:\MOLVARD\poles\N88.75.RADX)"},
    // Top threshold: 89 exactly and everything beyond, 90 and past it.
    {12,         89,     R"(G:\MOLVARD\poles\N89.RADX)"},
    {12,         89.5,   R"(G:\MOLVARD\poles\N89.RADX)"},
    {12,         90,     R"(G:\MOLVARD\poles\N89.RADX)"},
    {12,         1000,   R"(G:\MOLVARD\poles\N89.RADX)"},
    {12,        -88,     R"(G:\MOLVARD\poles\S88.00.RADX)"},
    {12,        -90,     R"(G:\MOLVARD\poles\S89.RADX)"},
    // Ten significant digits at most: from 10^10 degrees on, digits past
    // the tenth read 0 (the cell value itself is a float).
    {1e10,        0,     R"(G:\MOLVARD\N0.00\10000000000.00N0.00.RADX)"},
    {12345678901, 0,     R"(G:\MOLVARD\N0.00\12345678850.00N0.00.RADX)"},
    {-98765432109, 5,    R"(G:\MOLVARD\N5.00\-98765430780.00N5.00.RADX)"},
    {2.3e18,     -1,     R"(G:\MOLVARD\S1.00\2300000067000000000.00S1.00.RADX)"},
    {-2.3e18,     1,     R"(G:\MOLVARD\N1.00\-2300000067000000000.00N1.00.RADX)"},
};
// clang-format on

TEST(QuembrantPaths, PositionsGiveTheirTilePath) {
  for (const PathCase& c : PATHS) {
    EXPECT_EQ(Quembrant(rad(c.ra), rad(c.dec)), c.path) << "ra " << c.ra << " dec " << c.dec;
  }
}

TEST(QuembrantPaths, NegativeZeroDeclinationIsNorth) {
  EXPECT_EQ(Quembrant(0.0, -0.0), R"(G:\MOLVARD\N0.00\0.00N0.00.RADX)");
}

TEST(QuembrantPaths, ThresholdsAreTheRadiansOfTheTypedDegrees) {
  // The last double below each threshold is still on the lower side.
  const double cap = rad(88), top = rad(89);
  EXPECT_EQ(Quembrant(0, std::nextafter(cap, 0.0)), R"(G:\MOLVARD\N87.75\0.00N87.75.RADX)");
  EXPECT_EQ(Quembrant(0, cap), R"(G:\MOLVARD\poles\N88.00.RADX)");
  EXPECT_EQ(Quembrant(0, std::nextafter(top, 0.0)), R"(G:\MOLVARD\poles\N88.75.RADX)");
  EXPECT_EQ(Quembrant(0, -top), R"(G:\MOLVARD\poles\S89.RADX)");
}

// The cell of a quarter-degree value k/4, read back from the path's file name
// of an ordinary position (declination 0) or of its declination.
double ra_cell(double degrees) {
  const std::string path = Quembrant(rad(degrees), 0.0);
  const std::size_t start = path.rfind('\\') + 1;
  return std::stod(path.substr(start, path.find('N', start) - start));
}

double dec_cell(double degrees) {
  const std::string path = Quembrant(0.0, rad(degrees));
  if (path.find("poles") != std::string::npos) {
    const std::string text = path.substr(path.rfind('N') + 1);
    return std::stod(text.substr(0, text.size() - 5));
  }
  return std::stod(path.substr(path.rfind('N') + 1));
}

TEST(QuembrantQuarterDegrees, OneTurnOfRightAscensions) {
  // 156 of the 1440 quarter-degree right ascensions of one turn land one
  // cell lower, never higher.
  int lower = 0;
  for (int k = 0; k < 1440; ++k) {
    const double expected = k / 4.0;
    const double got = ra_cell(expected);
    if (got != expected) {
      EXPECT_EQ(got, expected - 0.25) << expected;
      ++lower;
    }
  }
  EXPECT_EQ(lower, 156);
  EXPECT_EQ(ra_cell(6.5), 6.25);
  EXPECT_EQ(ra_cell(27.25), 27.0);
}

TEST(QuembrantQuarterDegrees, DeclinationsOfEachHemisphere) {
  // 32 of the quarter-degree declinations from 0 to 90 degrees land one cell
  // lower, all below 88 degrees; the southern ones mirror them.
  int lower = 0;
  for (int k = 0; k <= 360; ++k) {
    const double expected = k / 4.0;
    const double got = dec_cell(expected);
    if (expected >= 89) {
      EXPECT_EQ(got, 89) << expected;
      continue;
    }
    if (got != expected) {
      EXPECT_LT(expected, 88) << expected;
      EXPECT_EQ(got, expected - 0.25) << expected;
      ++lower;
    }
    const std::string south = Quembrant(0.0, rad(-expected));
    std::string north = Quembrant(0.0, rad(expected));
    for (char& c : north) {
      if (c == 'N') c = 'S';
    }
    if (expected > 0) {
      EXPECT_EQ(south, north) << expected;
    }
  }
  EXPECT_EQ(lower, 32);
}

}  // namespace
