// The body of the array kernels, written once in vectors of LARGEUR doubles
// and compiled once per instruction set: each of arrays_sse2.cpp,
// arrays_avx2.cpp and arrays_avx512.cpp defines LARGEUR and NOYAUX, is built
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

typedef double vd __attribute__((vector_size(8 * LARGEUR)));
typedef std::int64_t vl __attribute__((vector_size(8 * LARGEUR)));
typedef std::int32_t vi __attribute__((vector_size(4 * LARGEUR)));

constexpr double DEUX_63 = 0x1p63;
constexpr double DEUX_31 = 0x1p31;

// Lanes of SI where M is set, of SINON elsewhere.
inline vd choisir(vl m, vd si, vd sinon) { return (vd)(((vl)si & m) | ((vl)sinon & ~m)); }

inline vd charger(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// What Quembrant works out for the lanes of one vector, up to the
// truncation, and the lanes on which it would trap.
struct Produits {
  vd quarts_ad;   // right ascension / pi * 180 * 4
  vd quarts_dec;  // |declination| / pi * 180 * 4
  vd delta;       // declination, radians
  vd grandeur;    // |delta|
  vl valide;      // no trap
};

template <bool DEGRES>
inline Produits produits(vd ra, vd dec) {
  vd alpha = ra;
  vd delta = dec;
  if (DEGRES) {
    // The console's conversion: divide by 180 first, then times pi.
    alpha = alpha / 180.0 * PI;
    delta = delta / 180.0 * PI;
  }
  Produits p;
  p.delta = delta;
  p.quarts_ad = alpha / PI * 180.0 * 4.0;
  p.grandeur = (vd)((vl)delta & INT64_MAX);
  p.quarts_dec = p.grandeur / PI * 180.0 * 4.0;
  p.valide =
      (vl)(p.quarts_ad >= -DEUX_63) & (vl)(p.quarts_ad < DEUX_63) & (vl)(p.quarts_dec < DEUX_63);
  return p;
}

// Q truncated toward zero, for |Q| < 2^31 (as a double); other lanes 0.
inline vd tronque_petit(vd q) {
  const vl petit = (vl)(q > -DEUX_31) & (vl)(q < DEUX_31);
  const vi entier = __builtin_convertvector(choisir(petit, q, vd{}), vi);
  return __builtin_convertvector(entier, vd);
}

// Tile ids of one vector of positions.
template <bool DEGRES>
inline void identifiants_vecteur(const double* ra_p, const double* dec_p, std::int64_t* ids) {
  // The store: [0, 360) x [-90, 90] degrees, or its image in radians.
  constexpr double HAUT_AD = DEGRES ? 360.0 : 360.0 / 180.0 * PI;
  constexpr double HAUT_DEC = DEGRES ? 90.0 : 90.0 / 180.0 * PI;
  const vd ra = charger(ra_p);
  const vd dec = charger(dec_p);
  const Produits p = produits<DEGRES>(ra, dec);
  const vl dedans =
      (vl)(ra >= 0.0) & (vl)(ra < HAUT_AD) & (vl)(dec >= -HAUT_DEC) & (vl)(dec <= HAUT_DEC);

  // In the store the quarter counts are small: at most 1440 and 360.
  const vl sud = (vl)(p.delta < 0.0);
  const vl calotte = (vl)(p.grandeur >= tiles::SEUIL_CALOTTE);
  const vl sommet = (vl)(p.grandeur >= tiles::SEUIL_SOMMET);
  const vd bande = tronque_petit(p.quarts_dec);
  const vd cellule = tronque_petit(p.quarts_ad);

  // The id in store order (tiles/store.h), worked out in doubles: every
  // value is a small whole number, exact. Rows: S89 = 0, S88.75 .. S88.00 =
  // 1 .. 4, then S87.75 .. S0.00 and N0.00 .. N87.75 of 1440 files each,
  // then N88.00 .. N88.75, N89 last.
  constexpr double DERNIER = static_cast<double>(tiles::STORE_SIZE - 1);
  const vd id_bande =
      tiles::CAP_FILES + cellule +
      tiles::RA_CELLS * choisir(sud, (tiles::BANDS - 1) - bande, tiles::BANDS + bande);
  const vl bande_ok =
      (vl)(bande < tiles::BANDS) & (vl)(cellule >= 0.0) & (vl)(cellule < tiles::RA_CELLS);
  const vd id_calotte = choisir(sud, tiles::TOP_BAND - bande, DERNIER - tiles::TOP_BAND + bande);
  const vl calotte_ok = (vl)(bande >= tiles::BANDS) & (vl)(bande < tiles::TOP_BAND);
  const vd id_sommet = choisir(sud, vd{}, vd{} + DERNIER);
  const vd hors = vd{} + static_cast<double>(tiles::NOT_IN_STORE);
  vd id = choisir(
      sommet, id_sommet,
      choisir(calotte, choisir(calotte_ok, id_calotte, hors), choisir(bande_ok, id_bande, hors)));
  id = choisir(p.valide, choisir(dedans, id, hors),
               vd{} + static_cast<double>(tiles::INVALID_POSITION));

  // Every id lies in [-2, STORE_SIZE): through 32 bits to 64.
  const vl resultat = __builtin_convertvector(__builtin_convertvector(id, vi), vl);
  std::memcpy(ids, &resultat, sizeof resultat);
}

// Cells of one vector of positions.
template <bool DEGRES>
inline void cellules_vecteur(const double* ra_p, const double* dec_p, tiles::PositionCells* out,
                             std::size_t nombre) {
  const Produits p = produits<DEGRES>(charger(ra_p), charger(dec_p));
  const vd ad = tronque_petit(p.quarts_ad);
  const vd dec = tronque_petit(p.quarts_dec);
  // Lanes whose counts do not fit in 32 bits are truncated one by one below.
  const vl petit =
      (vl)(p.quarts_ad > -DEUX_31) & (vl)(p.quarts_ad < DEUX_31) & (vl)(p.quarts_dec < DEUX_31);
  const vl sud = (vl)(p.delta < 0.0);
  const vl calotte = (vl)(p.grandeur >= tiles::SEUIL_CALOTTE);
  const vl sommet = (vl)(p.grandeur >= tiles::SEUIL_SOMMET);
  const vl ad64 = __builtin_convertvector(__builtin_convertvector(ad, vi), vl);
  const vl dec64 = __builtin_convertvector(__builtin_convertvector(dec, vi), vl);
  for (std::size_t i = 0; i < nombre; ++i) {
    tiles::PositionCells c{0, 0, false, false, false, false};
    if (p.valide[i] != 0) {
      if (petit[i] != 0) {
        c.ra_quarters = ad64[i];
        c.dec_quarters = dec64[i];
      } else {
        c.ra_quarters = _mm_cvttsd_si64(_mm_set_sd(p.quarts_ad[i]));
        c.dec_quarters = _mm_cvttsd_si64(_mm_set_sd(p.quarts_dec[i]));
      }
      c.south = sud[i] != 0;
      c.cap = calotte[i] != 0;
      c.top = c.cap && sommet[i] != 0;
      c.valid = true;
    }
    out[i] = c;
  }
}

// Whole arrays: full vectors, then the last few positions through a vector
// padded with zeros (a valid position).
template <bool DEGRES>
void cellules_tableau(const double* ra, const double* dec, std::size_t n,
                      tiles::PositionCells* out) {
  std::size_t i = 0;
  for (; i + LARGEUR <= n; i += LARGEUR)
    cellules_vecteur<DEGRES>(ra + i, dec + i, out + i, LARGEUR);
  if (i < n) {
    double a[LARGEUR] = {}, d[LARGEUR] = {};
    std::memcpy(a, ra + i, (n - i) * sizeof(double));
    std::memcpy(d, dec + i, (n - i) * sizeof(double));
    cellules_vecteur<DEGRES>(a, d, out + i, n - i);
  }
}

template <bool DEGRES>
void identifiants_tableau(const double* ra, const double* dec, std::size_t n, std::int64_t* ids) {
  std::size_t i = 0;
  for (; i + LARGEUR <= n; i += LARGEUR) identifiants_vecteur<DEGRES>(ra + i, dec + i, ids + i);
  if (i < n) {
    double a[LARGEUR] = {}, d[LARGEUR] = {};
    std::int64_t r[LARGEUR];
    std::memcpy(a, ra + i, (n - i) * sizeof(double));
    std::memcpy(d, dec + i, (n - i) * sizeof(double));
    identifiants_vecteur<DEGRES>(a, d, r);
    std::memcpy(ids + i, r, (n - i) * sizeof(std::int64_t));
  }
}

void cellules(const double* ra, const double* dec, std::size_t n, bool DEGRES,
              tiles::PositionCells* out) {
  if (DEGRES) {
    cellules_tableau<true>(ra, dec, n, out);
  } else {
    cellules_tableau<false>(ra, dec, n, out);
  }
}

void identifiants(const double* ra, const double* dec, std::size_t n, bool DEGRES,
                  std::int64_t* ids) {
  if (DEGRES) {
    identifiants_tableau<true>(ra, dec, n, ids);
  } else {
    identifiants_tableau<false>(ra, dec, n, ids);
  }
}

}  // namespace

namespace tiles {
const Noyaux NOYAUX{cellules, identifiants};
}
