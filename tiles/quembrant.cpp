// Quembrant: position on the sky -> path of its tile file.
//
// Given:
//   ALPHA_C  double  right ascension (radians)
//   DELTA_C  double  declination (radians)
//
// Returned (function value):
//            string  path of the tile file, ASCII only
//
// Notes:
//
// 1) The cells are a quarter of a degree in both coordinates. Each angle is
//    taken to degrees and quarters in double precision, truncated toward zero
//    to a whole quarter count and brought back to degrees in single precision.
//    There is no tolerance: a quarter-degree right ascension whose product
//    comes out a hair below a whole number (3.25 degrees gives 12.999...)
//    lands in the cell below (3.00). The files on disk were named this way.
//
// 2) The right ascension is not reduced to one turn: -10.3 degrees gives the
//    cell -10.25 and 400 degrees the cell 400.00. Only the sign and the
//    magnitude of the declination count; beyond 90 degrees it stays in the
//    topmost polar file.
//
// 3) From 88 degrees of declination on, the file is in the directory "poles"
//    and its name carries no right ascension; from 89 degrees on, all cells
//    share the file N89 or S89. Both thresholds are compared in radians.
//
// 4) Negative zero counts as north.
//
// 5) Nothing is checked. With the console's traps enabled, a NaN declination
//    traps at the hemisphere test, an infinite or huge angle at the
//    multiplications (overflow) or at the truncation (invalid operation);
//    the right ascension is worked out before the declination.
#include "tiles/quembrant.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "cell.h"
#include "constants.h"

namespace {

// Appends TEXT at P and returns the end.
char* append(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Root, two separators, hemisphere, the right ascension and twice the
// declination, extension.
constexpr std::size_t LONGEST_PATH =
    tiles::REPERTOIREGAIA.size() + 2 + 1 + 3 * tiles::CELL_TEXT_MAX + tiles::EXTENSION.size();

}  // namespace

std::string Quembrant(double ALPHA_C, double DELTA_C) {
  using namespace tiles;

  // Hemisphere, by an ordered (signalling) comparison: comisd raises the
  // invalid operation for a NaN where a plain < might compile to ucomisd.
  const char S = _mm_comilt_sd(_mm_set_sd(DELTA_C), _mm_setzero_pd()) ? 'S' : 'N';

  // Right-ascension cell, then declination cell from the magnitude, then the
  // polar tests, strictly in this order: the first bad value traps first.
  const float AD_ARRONDI = truncated_cell_deg(ordered_after(ALPHA_C, S), MAILLE_AD);
  const double delta = std::fabs(ordered_after(DELTA_C, AD_ARRONDI));
  const float DEC_ARRONDI = truncated_cell_deg(delta, MAILLE_DEC);
  const double delta_teste = ordered_after(delta, DEC_ARRONDI);

  // Polar cap: one directory, no right ascension, one topmost file.
  const bool calotte = _mm_comige_sd(_mm_set_sd(delta_teste), _mm_set_sd(SEUIL_CALOTTE)) != 0;
  const bool sommet =
      calotte && _mm_comige_sd(_mm_set_sd(delta_teste), _mm_set_sd(SEUIL_SOMMET)) != 0;

  // Assembly, straight into one buffer: root \ directory \ right ascension,
  // hemisphere, declination, extension. The cell texts are written without
  // their padding, which the trim of the path would remove.
  char chemin[LONGEST_PATH];
  char* p = append(chemin, REPERTOIREGAIA);
  *p++ = SEPARATEUR;
  if (calotte) {
    p = append(p, REPERTOIRE_POLES);
    *p++ = SEPARATEUR;
    *p++ = S;
    p = sommet ? append(p, BANDE_SOMMET) : p + cell_text_bare(DEC_ARRONDI, p);
  } else {
    // Ordinary band: directory S SD, file SA S SD. The declination text is
    // copied whole with its room: a copy of fixed size takes a few moves, and
    // the bytes after the text are overwritten or left out of the path.
    char SD[CELL_TEXT_MAX];
    const std::size_t longueur_sd = cell_text_bare(DEC_ARRONDI, SD);
    *p++ = S;
    std::memcpy(p, SD, sizeof SD);
    p += longueur_sd;
    *p++ = SEPARATEUR;
    p += cell_text_bare(AD_ARRONDI, p);
    *p++ = S;
    std::memcpy(p, SD, sizeof SD);
    p += longueur_sd;
  }
  p = append(p, EXTENSION);
  return std::string(chemin, static_cast<std::size_t>(p - chemin));
}
