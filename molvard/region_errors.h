// Refused regions as usage errors.
#ifndef MOLVARD_REGION_ERRORS_H
#define MOLVARD_REGION_ERRORS_H

#include <span>
#include <string>
#include <vector>

#include "tiles/regions.h"

namespace molvard {

// Throws UsageError for E (nothing for RegionError::none): the command and
// its arguments as given, what is wrong and the ranges that hold.
void check_region(tiles::RegionError e, const std::string& command,
                  const std::vector<std::string>& arguments);

// The region of SHAPES, or UsageError: WHAT (the command and its arguments,
// or a file name) and what is wrong; for a file, the line of each shape
// (LINES, from 1) is named.
tiles::Region make_region_or_throw(std::span<const tiles::Shape> shapes, const std::string& what,
                                   std::span<const int> lines = {});

}  // namespace molvard

#endif
