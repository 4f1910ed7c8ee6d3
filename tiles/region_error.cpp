// Texts of the errors of the region queries.
#include "tiles/regions.h"

namespace tiles {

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
  return "unknown error";
}

std::string region_failure_text(const RegionFailure& f, std::size_t shapes,
                                std::span<const int> lines) {
  std::string text;
  if (f.shape >= 0 && static_cast<std::size_t>(f.shape) < lines.size()) {
    text += "line " + std::to_string(lines[static_cast<std::size_t>(f.shape)]) + ": ";
  } else if (shapes > 1 && f.shape >= 0) {
    text += "shape " + std::to_string(f.shape + 1) + ": ";
  }
  if (f.error == RegionError::edges_cross) {
    text += "edges " + std::to_string(f.edge_a + 1) + " and " + std::to_string(f.edge_b + 1) +
            " cross (edge N joins vertex N to the next one)";
  } else if (f.error == RegionError::antipodal_vertices) {
    text += "vertices " + std::to_string(f.edge_a + 1) + " and " + std::to_string(f.edge_b + 1) +
            " are opposite each other";
  } else {
    text += region_error_text(f.error);
  }
  return text;
}

}  // namespace tiles
