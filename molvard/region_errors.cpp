// Refused regions as usage errors.
#include "region_errors.h"

#include "arguments.h"

namespace molvard {

void check_region(tiles::RegionError e, const std::string& command,
                  const std::vector<std::string>& arguments) {
  if (e == tiles::RegionError::none) return;
  std::string text = command;
  for (const std::string& a : arguments) text += " " + a;
  text += ": ";
  text += tiles::region_error_text(e);
  switch (e) {
    case tiles::RegionError::not_a_number:
      text += "; give finite degrees";
      break;
    case tiles::RegionError::ra_outside:
      text += "; right ascensions are 0 to 360 degrees (RA_MIN above RA_MAX crosses 0)";
      break;
    case tiles::RegionError::dec_outside:
      text += "; declinations are -90 to 90 degrees";
      break;
    case tiles::RegionError::dec_min_above_max:
      text += "; give DEC_MIN first, then DEC_MAX";
      break;
    case tiles::RegionError::radius_outside:
      text += "; give 0 to 180 degrees";
      break;
    case tiles::RegionError::none:
      break;
  }
  throw UsageError(text);
}

}  // namespace molvard
