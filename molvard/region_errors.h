// Refused regions as usage errors.
#ifndef MOLVARD_REGION_ERRORS_H
#define MOLVARD_REGION_ERRORS_H

#include <string>
#include <vector>

#include "tiles/regions.h"

namespace molvard {

// Throws UsageError for E (nothing for RegionError::none): the command and
// its arguments as given, what is wrong and the ranges that hold.
void check_region(tiles::RegionError e, const std::string& command,
                  const std::vector<std::string>& arguments);

}  // namespace molvard

#endif
