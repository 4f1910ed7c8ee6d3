// The distance between two positions: separation_degrees (separation.h).
#include "tiles/separation.h"

#include "tiles/fp_scope.h"
#include "region_checks.h"

namespace tiles {

namespace {

// NaN when an input is NaN or infinite; ranges are not checked here. A right ascension of 360 is
// taken as 0, the same direction.
[[gnu::noinline]] double distance(double ra1, double dec1, double ra2, double dec2) {
  if (!is_number(ra1) || !is_number(dec1) || !is_number(ra2) || !is_number(dec2))
    return __builtin_nan("");
  return separation(ra_of_turn(ra1), dec_sin_cos(dec1), ra_of_turn(ra2), dec_sin_cos(dec2));
}

}  // namespace

double separation_degrees(double ra1, double dec1, double ra2, double dec2) {
  // Opened first, so that distance runs in the library's floating-point environment.
  FpScope scope;
  return pin(distance(pin(ra1), pin(dec1), pin(ra2), pin(dec2)));
}

}  // namespace tiles
