// Texts of the errors of the region queries.
#include <cstdio>
#include <string>

#include "tiles/regions.h"

namespace tiles {

// Gives each error code a fixed text, which region_failure_text completes with the place of the
// failure: a line or shape number in front and, for the two errors about a pair of edges or
// vertices, a sentence of its own with both numbers.
const char* region_error_text(RegionError e) {
  switch (e) {
    case RegionError::none:
      return "no error";
    case RegionError::not_a_number:
      return "not a finite number";
    case RegionError::ra_outside:
      return "right ascension outside [0, 360]";
    case RegionError::dec_outside:
      return "declination outside [-90, 90]";
    case RegionError::dec_min_above_max:
      return "DEC_MIN above DEC_MAX";
    case RegionError::radius_outside:
      return "radius outside [0, 180]";
    case RegionError::axis_outside:
      return "size outside its range (semi-axes of an ellipse (0, 90), sides of a box (0, 180))";
    case RegionError::too_few_vertices:
      return "fewer than 3 distinct vertices";
    case RegionError::antipodal_vertices:
      return "consecutive vertices opposite each other";
    case RegionError::edges_cross:
      return "edges cross";
    case RegionError::sizes_differ:
      return "right ascensions and declinations differ in number";
    case RegionError::no_shape:
      return "no shape to include";
    case RegionError::not_a_file:
      return "not a file of the store";
  }
  // Reached by a value that matches no case, such as an integer cast to the enum.
  return "unknown error";
}

namespace {

// N as decimal text. (snprintf, not std::to_string: the library's objects
// go into the Python package's shared object, and to_string's digit table
// would need them built position-independent.)
std::string decimal(int n) {
  // Room for a 32-bit int: at most 11 characters, as in -2147483648, and the final zero.
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  return text;
}

}  // namespace

std::string region_failure_text(const RegionFailure& f, std::size_t shapes,
                                std::span<const int> lines) {
  std::string text;
  if (f.shape >= 0 && static_cast<std::size_t>(f.shape) < lines.size()) {
    text += "line ";
    text += decimal(lines[static_cast<std::size_t>(f.shape)]);
    text += ": ";
  } else if (shapes > 1 && f.shape >= 0) {
    text += "shape ";
    text += decimal(f.shape + 1);
    text += ": ";
  }
  // Indices count from 0 but print from 1: edge_a 0 and edge_b 2 give "edges 1 and 3 cross".
  if (f.error == RegionError::edges_cross || f.error == RegionError::antipodal_vertices) {
    const bool cross = f.error == RegionError::edges_cross;
    text += cross ? "edges " : "vertices ";
    text += decimal(f.edge_a + 1);
    text += " and ";
    text += decimal(f.edge_b + 1);
    text += cross ? " cross (edge N joins vertex N to the next one)" : " are opposite each other";
  } else {
    text += region_error_text(f.error);
  }
  return text;
}

}  // namespace tiles
