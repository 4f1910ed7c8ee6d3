// Whole arrays of positions: the path of SIMD kernels for this processor,
// and the paths of the positions written from their cells.
#include "tiles/arrays.h"

#include <array>
#include <cstring>
#include <string>

#include "array_kernels.h"
#include "cell.h"
#include "constants.h"
#include "fp_scope.h"
#include "simd_paths.h"

namespace tiles {

namespace {

const Noyaux& noyaux(SimdPath p) {
  switch (p) {
    case SimdPath::avx512:
      return NOYAUX_AVX512;
    case SimdPath::avx2:
      return NOYAUX_AVX2;
    case SimdPath::sse2:
      break;
  }
  return NOYAUX_SSE2;
}

SimdPath meilleur_chemin() {
  if (simd_path_available(SimdPath::avx512)) return SimdPath::avx512;
  if (simd_path_available(SimdPath::avx2)) return SimdPath::avx2;
  return SimdPath::sse2;
}

// Positions whose cells are worked out at once before their paths are
// written.
constexpr std::size_t BLOC = 64;

// The text of a cell as Quembrant writes it: from the single-precision
// value float(quarter count) * 0.25, in the library's environment.
char* maille(char* p, std::int64_t quarts) {
  const float valeur = static_cast<float>(quarts) * MAILLE_AD;
  float fixee = valeur;
  __asm__ __volatile__("" : "+x"(fixee));
  return p + texte_maille_nu(fixee, p);
}

// The root and the separator after it, as one piece to copy; those of up
// to 32 bytes are copied in one fixed-size move.
struct Prefixe {
  char octets[32];
  std::size_t longueur;
  bool court;
  const StoreLayout& layout;
  explicit Prefixe(const StoreLayout& l)
      : octets{}, longueur(l.root.size() + 1), court(longueur <= sizeof octets), layout(l) {
    if (court) {
      std::memcpy(octets, l.root.data(), l.root.size());
      octets[l.root.size()] = l.separator;
    }
  }
};

// Bytes that chemin may write past the end of a path.
constexpr std::size_t DEBORD = 8;

// The extension, padded to DEBORD bytes.
constexpr std::array<char, DEBORD> EXTENSION_LARGE = [] {
  static_assert(EXTENSION.size() <= DEBORD);
  std::array<char, DEBORD> a{};
  for (std::size_t i = 0; i < EXTENSION.size(); ++i) a[i] = EXTENSION[i];
  return a;
}();

// Writes the path of valid cells C at P, which has room for the root,
// POSITION_PATH_EXTRA and DEBORD bytes, and returns its end. The assembly of
// Quembrant with the layout's root and separator. Short pieces are copied by
// fixed-size moves, their room overwritten after them.
char* chemin(const PositionCells& c, const Prefixe& prefixe, char* p) {
  if (prefixe.court) {
    std::memcpy(p, prefixe.octets, sizeof prefixe.octets);
  } else {
    std::memcpy(p, prefixe.layout.root.data(), prefixe.layout.root.size());
    p[prefixe.layout.root.size()] = prefixe.layout.separator;
  }
  p += prefixe.longueur;
  const char separateur = prefixe.layout.separator;
  const char S = c.south ? 'S' : 'N';
  if (c.cap) {
    std::memcpy(p, REPERTOIRE_POLES.data(), REPERTOIRE_POLES.size());
    p += REPERTOIRE_POLES.size();
    *p++ = separateur;
    *p++ = S;
    if (c.top) {
      std::memcpy(p, BANDE_SOMMET.data(), BANDE_SOMMET.size());
      p += BANDE_SOMMET.size();
    } else {
      p = maille(p, c.dec_quarters);
    }
  } else {
    *p++ = S;
    char* const sd = p;
    p = maille(p, c.dec_quarters);
    const std::size_t longueur_sd = static_cast<std::size_t>(p - sd);
    *p++ = separateur;
    p = maille(p, c.ra_quarters);
    *p++ = S;
    // Below the cap the declination text has at most 5 characters.
    if (longueur_sd <= DEBORD) {
      std::memcpy(p, sd, DEBORD);
    } else {
      std::memcpy(p, sd, longueur_sd);
    }
    p += longueur_sd;
  }
  std::memcpy(p, EXTENSION_LARGE.data(), DEBORD);
  return p + EXTENSION.size();
}

}  // namespace

bool simd_path_available(SimdPath p) {
  __builtin_cpu_init();
  switch (p) {
    case SimdPath::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
    case SimdPath::avx2:
      return __builtin_cpu_supports("avx2");
    case SimdPath::sse2:
      return true;
  }
  return false;
}

SimdPath simd_path() {
  static const SimdPath chemin_choisi = meilleur_chemin();
  return chemin_choisi;
}

const char* simd_path_name(SimdPath p) {
  switch (p) {
    case SimdPath::avx512:
      return "avx512";
    case SimdPath::avx2:
      return "avx2";
    case SimdPath::sse2:
      break;
  }
  return "sse2";
}

void cells_on(SimdPath p, bool DEGRES, const double* ra, const double* dec, std::size_t n,
              PositionCells* out) {
  FpScope portee;
  noyaux(p).cellules(ra, dec, n, DEGRES, out);
}

void tile_ids_on(SimdPath p, bool DEGRES, const double* ra, const double* dec, std::size_t n,
                 std::int64_t* ids) {
  FpScope portee;
  noyaux(p).identifiants(ra, dec, n, DEGRES, ids);
}

std::size_t paths_on(SimdPath p, bool DEGRES, const double* ra, const double* dec, std::size_t n,
                     const StoreLayout& layout, char* buffer, std::size_t capacity,
                     std::size_t* offsets) {
  FpScope portee;
  const Noyaux& k = noyaux(p);
  const Prefixe prefixe(layout);
  const std::size_t place = layout.root.size() + POSITION_PATH_EXTRA + DEBORD;
  std::string brouillon;  // for the paths near the end of the buffer
  std::size_t fin = 0;
  offsets[0] = 0;
  PositionCells cellules[BLOC];
  for (std::size_t debut = 0; debut < n; debut += BLOC) {
    const std::size_t nombre = n - debut < BLOC ? n - debut : BLOC;
    k.cellules(ra + debut, dec + debut, nombre, DEGRES, cellules);
    for (std::size_t j = 0; j < nombre; ++j) {
      const PositionCells& c = cellules[j];
      if (c.valid) {
        if (capacity - fin >= place) {
          fin = static_cast<std::size_t>(chemin(c, prefixe, buffer + fin) - buffer);
        } else {
          // Written aside, then copied if it fits.
          brouillon.resize(place);
          const std::size_t longueur =
              static_cast<std::size_t>(chemin(c, prefixe, brouillon.data()) - brouillon.data());
          if (longueur > capacity - fin) return debut + j;
          std::memcpy(buffer + fin, brouillon.data(), longueur);
          fin += longueur;
        }
      }
      offsets[debut + j + 1] = fin;
    }
  }
  return n;
}

void cells_degrees(const double* ra, const double* dec, std::size_t n, PositionCells* out) {
  cells_on(simd_path(), true, ra, dec, n, out);
}

void cells_radians(const double* ra, const double* dec, std::size_t n, PositionCells* out) {
  cells_on(simd_path(), false, ra, dec, n, out);
}

void tile_ids_degrees(const double* ra, const double* dec, std::size_t n, std::int64_t* ids) {
  tile_ids_on(simd_path(), true, ra, dec, n, ids);
}

void tile_ids_radians(const double* ra, const double* dec, std::size_t n, std::int64_t* ids) {
  tile_ids_on(simd_path(), false, ra, dec, n, ids);
}

std::size_t paths_degrees(const double* ra, const double* dec, std::size_t n,
                          const StoreLayout& layout, char* buffer, std::size_t capacity,
                          std::size_t* offsets) {
  return paths_on(simd_path(), true, ra, dec, n, layout, buffer, capacity, offsets);
}

std::size_t paths_radians(const double* ra, const double* dec, std::size_t n,
                          const StoreLayout& layout, char* buffer, std::size_t capacity,
                          std::size_t* offsets) {
  return paths_on(simd_path(), false, ra, dec, n, layout, buffer, capacity, offsets);
}

}  // namespace tiles
