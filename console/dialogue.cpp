// The test console's dialogue.
#include "dialogue.h"

#include <emmintrin.h>

#include <string>

#include "fatal.h"
#include "tiles/cells.h"
#include "tiles/quembrant.h"
#include "token_reader.h"

double RA = 0.0;
double DEC = 0.0;

namespace {

constexpr double SENTINELLE = 999.0;
constexpr std::string_view FIN_DE_LIGNE = "\r\n";

// RA == 999 as an ordered (signalling) comparison: comisd raises the invalid
// operation for a NaN, where == would compile to the quiet ucomisd.
bool est_sentinelle(double valeur) {
  return _mm_comieq_sd(_mm_set_sd(valeur), _mm_set_sd(SENTINELLE)) != 0;
}

// One write statement: the texts, then a flush and the check.
void ecrire(std::string_view texte) {
  output_put(standard_output, texte);
  output_flush(standard_output);
  io_check(standard_output);
}

void ecrire_ligne(std::string_view texte) {
  output_put(standard_output, texte);
  output_put(standard_output, FIN_DE_LIGNE);
  output_flush(standard_output);
  io_check(standard_output);
}

void lire(double& valeur) {
  read_number(standard_input, valeur);
  io_check(standard_input);
}

}  // namespace

void dialogue() {
  ecrire_ligne("Test de la fonction Quembrant");
  ecrire_ligne("Tapez 999 pour sortir...");
  ecrire_ligne("");
  do {
    ecrire("R.A. (degre) : ");
    lire(RA);
    if (!est_sentinelle(RA)) {
      ecrire("Dec. (degre) : ");
      lire(DEC);
      // "Fichier : " waits in the buffer while the path is worked out: a
      // trap inside Quembrant leaves it there for the report to flush.
      output_put(standard_output, "Fichier : ");
      const std::string chemin = Quembrant(tiles::console_radians(RA), tiles::console_radians(DEC));
      output_put(standard_output, chemin);
      output_put(standard_output, FIN_DE_LIGNE);
      output_flush(standard_output);
      io_check(standard_output);
    }
  } while (!est_sentinelle(RA));
}
