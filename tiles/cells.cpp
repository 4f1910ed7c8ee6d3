// Cells of a position, the file that holds it, its tile id.
#include "tiles/cells.h"

#include <emmintrin.h>

#include "cell.h"
#include "constants.h"
#include "fp_scope.h"

namespace tiles {

namespace {

// The work of cells_of_radians inside the library's environment: the flags
// then tell whether Quembrant would have trapped.
PositionCells mailles(double ALPHA_C, double DELTA_C) {
  const bool sud = _mm_comilt_sd(_mm_set_sd(DELTA_C), _mm_setzero_pd()) != 0;
  const std::int64_t ad = quarts_maille(ALPHA_C, MAILLE_AD);
  const double delta = pin(__builtin_fabs(DELTA_C));
  const std::int64_t dec = quarts_maille(delta, MAILLE_DEC);
  const bool calotte = _mm_comige_sd(_mm_set_sd(delta), _mm_set_sd(SEUIL_CALOTTE)) != 0;
  const bool sommet = _mm_comige_sd(_mm_set_sd(delta), _mm_set_sd(SEUIL_SOMMET)) != 0;
  // The flags are read once every operation has run.
  __asm__ __volatile__("" : : "r"(ad), "r"(dec), "r"(sud), "r"(calotte), "r"(sommet));
  if ((FpScope::flags() & MXCSR_TRAP_FLAGS) != 0)
    return PositionCells{0, 0, false, false, false, false};
  return PositionCells{ad, dec, sud, calotte, calotte && sommet, true};
}

}  // namespace

PositionCells cells_of_radians(double ALPHA_C, double DELTA_C) {
  FpScope portee;
  return mailles(pin(ALPHA_C), pin(DELTA_C));
}

PositionCells cells_of_degrees(double ra_deg, double dec_deg) {
  FpScope portee;
  const double alpha = pin(console_radians(pin(ra_deg)));
  const double delta = pin(console_radians(pin(dec_deg)));
  return mailles(alpha, delta);
}

TileFile tile_of_cells(const PositionCells& c) {
  if (c.top) return TileFile{c.south, TOP_BAND, -1};
  const auto dans = [](std::int64_t v, std::int64_t fin) { return v >= 0 && v < fin; };
  if (c.cap) {
    // The polar files below the top one: bands 352 to 355.
    const int band =
        dans(c.dec_quarters - BANDS, TOP_BAND - BANDS) ? static_cast<int>(c.dec_quarters) : -1;
    return TileFile{c.south, band, -1};
  }
  const int band = dans(c.dec_quarters, BANDS) ? static_cast<int>(c.dec_quarters) : -1;
  const int cell = dans(c.ra_quarters, RA_CELLS) ? static_cast<int>(c.ra_quarters) : -2;
  return TileFile{c.south, band, cell};
}

std::int64_t tile_id_of_degrees(double ra_deg, double dec_deg) {
  const PositionCells c = cells_of_degrees(ra_deg, dec_deg);
  if (!c.valid) return INVALID_POSITION;
  // Valid cells mean finite values: the range tests below cannot trap, but
  // a denormal operand would raise its flag.
  FpScope portee;
  ra_deg = pin(ra_deg);
  dec_deg = pin(dec_deg);
  const bool dans_magasin = ra_deg >= 0.0 && ra_deg < 360.0 && dec_deg >= -90.0 && dec_deg <= 90.0;
  if (!dans_magasin) return NOT_IN_STORE;
  const TileFile f = tile_of_cells(c);
  return is_store_file(f) ? tile_id(f) : NOT_IN_STORE;
}

}  // namespace tiles
