// Cells of a position, the file that holds it, its tile id.
#include "tiles/cells.h"

#include <emmintrin.h>

#include "cell.h"
#include "constants.h"
#include "tiles/fp_scope.h"

namespace tiles {

namespace {

// The work of cells_of_radians inside the library's environment: the flags
// then tell whether Quembrant would have trapped.
PositionCells cells_of(double ALPHA_C, double DELTA_C) {
  const bool south = _mm_comilt_sd(_mm_set_sd(DELTA_C), _mm_setzero_pd()) != 0;
  const std::int64_t ra_q = cell_quarters(ALPHA_C, MAILLE_AD);
  const double delta = pin(__builtin_fabs(DELTA_C));
  const std::int64_t dec_q = cell_quarters(delta, MAILLE_DEC);
  const bool cap = _mm_comige_sd(_mm_set_sd(delta), _mm_set_sd(SEUIL_CALOTTE)) != 0;
  const bool top = _mm_comige_sd(_mm_set_sd(delta), _mm_set_sd(SEUIL_SOMMET)) != 0;
  // The flags are read once every operation has run.
  __asm__ __volatile__("" : : "r"(ra_q), "r"(dec_q), "r"(south), "r"(cap), "r"(top));
  if ((FpScope::flags() & MXCSR_TRAP_FLAGS) != 0)
    return PositionCells{0, 0, false, false, false, false};
  return PositionCells{ra_q, dec_q, south, cap, cap && top, true};
}

}  // namespace

PositionCells cells_of_radians(double ALPHA_C, double DELTA_C) {
  FpScope scope;
  return cells_of(pin(ALPHA_C), pin(DELTA_C));
}

PositionCells cells_of_degrees(double ra_deg, double dec_deg) {
  FpScope scope;
  const double alpha = pin(console_radians(pin(ra_deg)));
  const double delta = pin(console_radians(pin(dec_deg)));
  return cells_of(alpha, delta);
}

TileFile tile_of_cells(const PositionCells& c) {
  if (c.top) return TileFile{c.south, TOP_BAND, -1};
  const auto within = [](std::int64_t v, std::int64_t end) { return v >= 0 && v < end; };
  if (c.cap) {
    // The polar files below the top one: bands 352 to 355.
    const int band =
        within(c.dec_quarters - BANDS, TOP_BAND - BANDS) ? static_cast<int>(c.dec_quarters) : -1;
    return TileFile{c.south, band, -1};
  }
  const int band = within(c.dec_quarters, BANDS) ? static_cast<int>(c.dec_quarters) : -1;
  const int cell = within(c.ra_quarters, RA_CELLS) ? static_cast<int>(c.ra_quarters) : -2;
  return TileFile{c.south, band, cell};
}

std::int64_t tile_id_of_degrees(double ra_deg, double dec_deg) {
  const PositionCells c = cells_of_degrees(ra_deg, dec_deg);
  if (!c.valid) return INVALID_POSITION;
  // Valid cells mean finite values: the range tests below cannot trap, but
  // a denormal operand would raise its flag.
  FpScope scope;
  ra_deg = pin(ra_deg);
  dec_deg = pin(dec_deg);
  const bool in_store = ra_deg >= 0.0 && ra_deg < 360.0 && dec_deg >= -90.0 && dec_deg <= 90.0;
  if (!in_store) return NOT_IN_STORE;
  const TileFile f = tile_of_cells(c);
  return is_store_file(f) ? tile_id(f) : NOT_IN_STORE;
}

}  // namespace tiles
