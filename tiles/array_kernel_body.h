// The body of the array kernels, written once in vectors of WIDTH doubles
// and compiled once per instruction set: each of arrays_sse2.cpp,
// arrays_avx2.cpp and arrays_avx512.cpp defines WIDTH and KERNELS, is built
// with its own -m flags and includes this file last. No include guard: it is
// meant to be included once per kernel file. Everything here has internal
// linkage, so that no function compiled for a wide instruction set can be
// picked by the linker for a caller on another path.
//
// The arithmetic is Quembrant's, lane by lane: the same operations in the
// same order, each rounded to double (packed division and multiplication
// round exactly as the scalar ones). Where Quembrant would trap, the lane is
// marked invalid by explicit tests on the values (the flags of MXCSR would
// only say that some lane trapped):
//   - a NaN declination traps at the hemisphere test, and gives a NaN
//     quarter count;
//   - an overflow at * 180 or * 4 gives an infinite product, and infinities
//     stay infinite up to the truncation;
//   - the truncation traps on a NaN or infinite product and on one outside
//     the int64 range, [-2^63, 2^63) (-2^63 itself converts exactly).
// So a lane is valid exactly when both quarter products lie in
// [-2^63, 2^63), NaN failing every comparison.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "constants.h"
#include "tiles/cells.h"
#include "tiles/store.h"

namespace {

using tiles::PI;

typedef double vd __attribute__((vector_size(8 * WIDTH)));
typedef std::int64_t vl __attribute__((vector_size(8 * WIDTH)));
typedef std::int32_t vi __attribute__((vector_size(4 * WIDTH)));

constexpr double TWO_63 = 0x1p63;
constexpr double TWO_31 = 0x1p31;

// Lanes of WHEN where M is set, of OTHERWISE elsewhere.
inline vd blend(vl m, vd when, vd otherwise) { return (vd)(((vl)when & m) | ((vl)otherwise & ~m)); }

inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// What Quembrant works out for the lanes of one vector, up to the
// truncation, and the lanes on which it would trap.
struct Products {
  vd ra_quarters;   // right ascension / pi * 180 * 4
  vd dec_quarters;  // |declination| / pi * 180 * 4
  vd delta;         // declination, radians
  vd magnitude;     // |delta|
  vl valid;         // no trap
};

template <bool DEGREES>
inline Products products(vd ra, vd dec) {
  vd alpha = ra;
  vd delta = dec;
  if (DEGREES) {
    // The console's conversion: divide by 180 first, then times pi.
    alpha = alpha / 180.0 * PI;
    delta = delta / 180.0 * PI;
  }
  Products p;
  p.delta = delta;
  p.ra_quarters = alpha / PI * 180.0 * 4.0;
  p.magnitude = (vd)((vl)delta & INT64_MAX);
  p.dec_quarters = p.magnitude / PI * 180.0 * 4.0;
  p.valid =
      (vl)(p.ra_quarters >= -TWO_63) & (vl)(p.ra_quarters < TWO_63) & (vl)(p.dec_quarters < TWO_63);
  return p;
}

// Q truncated toward zero, for |Q| < 2^31 (as a double); other lanes 0.
inline vd truncate_small(vd q) {
  const vl small = (vl)(q > -TWO_31) & (vl)(q < TWO_31);
  const vi whole = __builtin_convertvector(blend(small, q, vd{}), vi);
  return __builtin_convertvector(whole, vd);
}

// Tile ids of one vector of positions.
template <bool DEGREES>
inline void ids_of_vector(const double* ra_p, const double* dec_p, std::int64_t* ids) {
  // The store: [0, 360) x [-90, 90] degrees, or its image in radians.
  constexpr double RA_END = DEGREES ? 360.0 : 360.0 / 180.0 * PI;
  constexpr double DEC_END = DEGREES ? 90.0 : 90.0 / 180.0 * PI;
  const vd ra = load(ra_p);
  const vd dec = load(dec_p);
  const Products p = products<DEGREES>(ra, dec);
  const vl inside =
      (vl)(ra >= 0.0) & (vl)(ra < RA_END) & (vl)(dec >= -DEC_END) & (vl)(dec <= DEC_END);

  // In the store the quarter counts are small: at most 1440 and 360.
  const vl south = (vl)(p.delta < 0.0);
  const vl cap = (vl)(p.magnitude >= tiles::SEUIL_CALOTTE);
  const vl top = (vl)(p.magnitude >= tiles::SEUIL_SOMMET);
  const vd band = truncate_small(p.dec_quarters);
  const vd cell = truncate_small(p.ra_quarters);

  // The id in store order (tiles/store.h), worked out in doubles: every
  // value is a small whole number, exact. Rings: S89 = 0, S88.75 .. S88.00 =
  // 1 .. 4, then S87.75 .. S0.00 and N0.00 .. N87.75 of 1440 files each,
  // then N88.00 .. N88.75, N89 last.
  constexpr double LAST_ID = static_cast<double>(tiles::STORE_SIZE - 1);
  const vd band_id = tiles::CAP_FILES + cell +
                     tiles::RA_CELLS * blend(south, (tiles::BANDS - 1) - band, tiles::BANDS + band);
  const vl band_ok = (vl)(band < tiles::BANDS) & (vl)(cell >= 0.0) & (vl)(cell < tiles::RA_CELLS);
  const vd cap_id = blend(south, tiles::TOP_BAND - band, LAST_ID - tiles::TOP_BAND + band);
  const vl cap_ok = (vl)(band >= tiles::BANDS) & (vl)(band < tiles::TOP_BAND);
  const vd top_id = blend(south, vd{}, vd{} + LAST_ID);
  const vd outside = vd{} + static_cast<double>(tiles::NOT_IN_STORE);
  vd id = blend(top, top_id,
                blend(cap, blend(cap_ok, cap_id, outside), blend(band_ok, band_id, outside)));
  id = blend(p.valid, blend(inside, id, outside),
             vd{} + static_cast<double>(tiles::INVALID_POSITION));

  // Every id lies in [-2, STORE_SIZE): through 32 bits to 64.
  const vl result = __builtin_convertvector(__builtin_convertvector(id, vi), vl);
  std::memcpy(ids, &result, sizeof result);
}

// Cells of one vector of positions.
template <bool DEGREES>
inline void cells_of_vector(const double* ra_p, const double* dec_p, tiles::PositionCells* out,
                            std::size_t count) {
  const Products p = products<DEGREES>(load(ra_p), load(dec_p));
  const vd ra_q = truncate_small(p.ra_quarters);
  const vd dec = truncate_small(p.dec_quarters);
  // Lanes whose counts do not fit in 32 bits are truncated one by one below.
  const vl small =
      (vl)(p.ra_quarters > -TWO_31) & (vl)(p.ra_quarters < TWO_31) & (vl)(p.dec_quarters < TWO_31);
  const vl south = (vl)(p.delta < 0.0);
  const vl cap = (vl)(p.magnitude >= tiles::SEUIL_CALOTTE);
  const vl top = (vl)(p.magnitude >= tiles::SEUIL_SOMMET);
  const vl ra64 = __builtin_convertvector(__builtin_convertvector(ra_q, vi), vl);
  const vl dec64 = __builtin_convertvector(__builtin_convertvector(dec, vi), vl);
  for (std::size_t i = 0; i < count; ++i) {
    tiles::PositionCells c{0, 0, false, false, false, false};
    if (p.valid[i] != 0) {
      if (small[i] != 0) {
        c.ra_quarters = ra64[i];
        c.dec_quarters = dec64[i];
      } else {
        c.ra_quarters = _mm_cvttsd_si64(_mm_set_sd(p.ra_quarters[i]));
        c.dec_quarters = _mm_cvttsd_si64(_mm_set_sd(p.dec_quarters[i]));
      }
      c.south = south[i] != 0;
      c.cap = cap[i] != 0;
      c.top = c.cap && top[i] != 0;
      c.valid = true;
    }
    out[i] = c;
  }
}

// Whole arrays: full vectors, then the last few positions through a vector
// padded with zeros (a valid position).
template <bool DEGREES>
void cells_of_array(const double* ra, const double* dec, std::size_t n, tiles::PositionCells* out) {
  std::size_t i = 0;
  for (; i + WIDTH <= n; i += WIDTH) cells_of_vector<DEGREES>(ra + i, dec + i, out + i, WIDTH);
  if (i < n) {
    double a[WIDTH] = {}, d[WIDTH] = {};
    std::memcpy(a, ra + i, (n - i) * sizeof(double));
    std::memcpy(d, dec + i, (n - i) * sizeof(double));
    cells_of_vector<DEGREES>(a, d, out + i, n - i);
  }
}

template <bool DEGREES>
void ids_of_array(const double* ra, const double* dec, std::size_t n, std::int64_t* ids) {
  std::size_t i = 0;
  for (; i + WIDTH <= n; i += WIDTH) ids_of_vector<DEGREES>(ra + i, dec + i, ids + i);
  if (i < n) {
    double a[WIDTH] = {}, d[WIDTH] = {};
    std::int64_t r[WIDTH];
    std::memcpy(a, ra + i, (n - i) * sizeof(double));
    std::memcpy(d, dec + i, (n - i) * sizeof(double));
    ids_of_vector<DEGREES>(a, d, r);
    std::memcpy(ids + i, r, (n - i) * sizeof(std::int64_t));
  }
}

void cells(const double* ra, const double* dec, std::size_t n, bool DEGREES,
           tiles::PositionCells* out) {
  if (DEGREES) {
    cells_of_array<true>(ra, dec, n, out);
  } else {
    cells_of_array<false>(ra, dec, n, out);
  }
}

void ids(const double* ra, const double* dec, std::size_t n, bool DEGREES, std::int64_t* ids) {
  if (DEGREES) {
    ids_of_array<true>(ra, dec, n, ids);
  } else {
    ids_of_array<false>(ra, dec, n, ids);
  }
}

}  // namespace

namespace tiles {
const Kernels KERNELS{cells, ids};
}
