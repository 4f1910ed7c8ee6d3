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

#include "cell.h"
#include "constants.h"

namespace {

// Leading spaces of a padded cell text, as the trim of the path removes them.
std::string_view sans_blancs(std::string_view texte) {
  while (!texte.empty() && static_cast<unsigned char>(texte.front()) <= 32) texte.remove_prefix(1);
  while (!texte.empty() && static_cast<unsigned char>(texte.back()) <= 32) texte.remove_suffix(1);
  return texte;
}

}  // namespace

std::string Quembrant(double ALPHA_C, double DELTA_C) {
  using namespace tiles;

  // Hemisphere, by an ordered (signalling) comparison: comisd raises the
  // invalid operation for a NaN where a plain < might compile to ucomisd.
  const char S = _mm_comilt_sd(_mm_set_sd(DELTA_C), _mm_setzero_pd()) ? 'S' : 'N';

  // Right-ascension cell, then declination cell from the magnitude.
  const float AD_ARRONDI = arrondi_maille(ALPHA_C, MAILLE_AD);
  const double delta = std::fabs(DELTA_C);
  const float DEC_ARRONDI = arrondi_maille(delta, MAILLE_DEC);

  // Cell texts.
  char texte_ad[TEXTE_MAILLE_MAX + 1];
  char texte_dec[TEXTE_MAILLE_MAX + 1];
  std::string_view SA(texte_ad, texte_maille(AD_ARRONDI, texte_ad));
  std::string_view SD(texte_dec, texte_maille(DEC_ARRONDI, texte_dec));
  SA = sans_blancs(SA);
  SD = sans_blancs(SD);

  // Directory of an ordinary band: hemisphere and declination.
  bool repertoire_poles = false;

  // Polar cap: one directory, no right ascension, one topmost file.
  if (_mm_comige_sd(_mm_set_sd(delta), _mm_set_sd(SEUIL_CALOTTE))) {
    repertoire_poles = true;
    SA = {};
    if (_mm_comige_sd(_mm_set_sd(delta), _mm_set_sd(SEUIL_SOMMET))) SD = BANDE_SOMMET;
  }

  // Assembly: root \ directory \ right ascension, hemisphere, declination, extension.
  std::string chemin;
  chemin.reserve(REPERTOIREGAIA.size() + 2 * SD.size() + SA.size() + REPERTOIRE_POLES.size() +
                 EXTENSION.size() + 4);
  chemin.append(REPERTOIREGAIA);
  chemin.push_back(SEPARATEUR);
  if (repertoire_poles) {
    chemin.append(REPERTOIRE_POLES);
  } else {
    chemin.push_back(S);
    chemin.append(SD);
  }
  chemin.push_back(SEPARATEUR);
  chemin.append(SA);
  chemin.push_back(S);
  chemin.append(SD);
  chemin.append(EXTENSION);
  return chemin;
}
