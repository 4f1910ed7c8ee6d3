// Refused regions as usage errors.
#include "region_errors.h"

#include "arguments.h"

namespace molvard {

namespace {

// What to do about E.
const char* advice(tiles::RegionError e) {
  // Each text starts with "; " because the callers append it directly to the description of the
  // error. There is no default label, so a compiler that warns about unhandled enumerators can
  // point at a newly added one.
  switch (e) {
    case tiles::RegionError::not_a_number:
      return "; give finite degrees";
    case tiles::RegionError::ra_outside:
      // A range of 350 to 10, for example, runs through 0 and covers 20 degrees.
      return "; right ascensions are 0 to 360 degrees (RA_MIN above RA_MAX crosses 0)";
    case tiles::RegionError::dec_outside:
      return "; declinations are -90 to 90 degrees";
    case tiles::RegionError::dec_min_above_max:
      return "; give DEC_MIN first, then DEC_MAX";
    case tiles::RegionError::radius_outside:
      return "; give 0 to 180 degrees";
    case tiles::RegionError::axis_outside:
      return "; give semi-axes above 0 and below 90 degrees, sides of a box below 180";
    case tiles::RegionError::too_few_vertices:
      return "; give at least 3 distinct vertices, RA DEC each";
    case tiles::RegionError::antipodal_vertices:
      // Opposite points such as 0 0 and 180 0 are joined by infinitely many half circles of equal
      // length, so the edge would be ambiguous.
      return "; the edge between them has no one shorter great circle: add a vertex between";
    case tiles::RegionError::edges_cross:
      return "; a polygon's boundary must not cross or touch itself: order the vertices round "
             "it";
    case tiles::RegionError::sizes_differ:
      return "; give RA DEC pairs";
    case tiles::RegionError::no_shape:
      return "; a region needs a shape that is not excluded";
    // No advice for these: the empty string returned below leaves the caller's message as it is.
    case tiles::RegionError::not_a_file:
    case tiles::RegionError::none:
      break;
  }
  return "";
}

}  // namespace

void check_region(tiles::RegionError e, const std::string& command,
                  const std::vector<std::string>& arguments) {
  if (e == tiles::RegionError::none) return;
  // Repeats the call in front of the error: the command "cone" with arguments 10, 95 and 1 gives
  // "cone 10 95 1: ".
  std::string text = command;
  for (const std::string& a : arguments) text += " " + a;
  text += ": ";
  text += tiles::region_error_text(e);
  text += advice(e);
  throw UsageError(text);
}

tiles::Region make_region_or_throw(std::span<const tiles::Shape> shapes, const std::string& what,
                                   std::span<const int> lines) {
  tiles::Region region;
  const tiles::RegionFailure f = tiles::make_region(shapes, region);
  // The region leaves this function only when make_region reported no error; on every other path
  // the local is dropped with the throw.
  if (f.error == tiles::RegionError::none) return region;
  std::string text = what + ": " + tiles::region_failure_text(f, shapes.size(), lines);
  text += advice(f.error);
  throw UsageError(text);
}

}  // namespace molvard
