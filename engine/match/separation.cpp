// Great-circle distance between two positions: separation_degrees (match.h).
#include "separation.h"

#include "fp_scope.h"

namespace engine {

namespace {

[[gnu::noinline]] double distance(double ra1, double dec1, double ra2, double dec2) {
  using namespace match_detail;
  // A NaN or infinite coordinate gives NaN, not an error; a finite declination beyond 90 degrees
  // still goes through, unlike in usable().
  if (!std::isfinite(ra1) || !std::isfinite(dec1) || !std::isfinite(ra2) || !std::isfinite(dec2))
    return __builtin_nan("");
  const Point a = point_of(ra1, dec1), b = point_of(ra2, dec2);
  return separation(a.ra, a.sin_dec, a.cos_dec, b.ra, b.sin_dec, b.cos_dec);
}

}  // namespace

double separation_degrees(double ra1, double dec1, double ra2, double dec2) {
  // Must come before the call: point_of and separation expect this environment, which lasts until
  // the return value is computed.
  tiles::FpScope scope;
  return tiles::pin(distance(tiles::pin(ra1), tiles::pin(dec1), tiles::pin(ra2), tiles::pin(dec2)));
}

}  // namespace engine
