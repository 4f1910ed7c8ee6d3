// Quarter-degree cells.
#include "cell.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tiles {

namespace {

// Ten to the power k, for k from 0 to 19.
constexpr std::uint64_t puissance10(int k) {
  std::uint64_t p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

constexpr std::uint64_t PUISSANCES10[20] = {
    puissance10(0),  puissance10(1),  puissance10(2),  puissance10(3),  puissance10(4),
    puissance10(5),  puissance10(6),  puissance10(7),  puissance10(8),  puissance10(9),
    puissance10(10), puissance10(11), puissance10(12), puissance10(13), puissance10(14),
    puissance10(15), puissance10(16), puissance10(17), puissance10(18), puissance10(19)};

// Number of decimal digits of v (1 for 0). The bit width gives the count to
// within one: 1233 / 4096 is just above log10(2).
int nombre_chiffres(std::uint64_t v) {
  v |= 1u;  // same count, and 0 has one digit
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
  return t + (v >= PUISSANCES10[t] ? 1 : 0);
}

void ecrire_paire(char* S, unsigned v) { std::memcpy(S, PAIRES + 2 * v, 2); }

}  // namespace

std::size_t texte_maille_long(float VALEUR_C, char* S) {
  // Read the value from its bits: no floating-point instruction runs here.
  std::uint32_t bits;
  std::memcpy(&bits, &VALEUR_C, sizeof bits);
  const bool negatif = (bits >> 31) != 0;
  const std::uint32_t grandeur = bits & 0x7FFFFFFFu;
  char* p = S;

  const int exposant = static_cast<int>(grandeur >> 23);
  const std::uint64_t mantisse = (grandeur & 0x7FFFFFu) | 0x800000u;

  // Quarter count: |value| * 4 = mantisse * 2^(exposant - 148), a whole
  // number for every cell value (the exponent is 136 or more here).
  const int decalage = exposant - 148;
  const std::uint64_t quarts =
      decalage >= 0 ? (decalage <= 40 ? mantisse << decalage : 0) : mantisse >> -decalage;
  std::uint64_t entier = quarts >> 2;
  const unsigned centiemes = static_cast<unsigned>(quarts & 3u) * 25u;
  if (negatif && quarts != 0) *p++ = '-';

  // Ten significant digits at most: from 11 integer digits on, round the
  // integer part half to even at the tenth digit and write zeros after it.
  // (The fraction is zero there: such values are whole numbers.)
  int chiffres = nombre_chiffres(entier);
  if (chiffres > 10) {
    const std::uint64_t pas = PUISSANCES10[chiffres - 10];
    const std::uint64_t reste = entier % pas;
    entier -= reste;
    const std::uint64_t moitie = pas / 2;
    if (reste > moitie || (reste == moitie && ((entier / pas) & 1u) != 0)) entier += pas;
    chiffres = nombre_chiffres(entier);
  }

  // Integer digits two by two from the right, point, two decimals.
  char* const point = p + chiffres;
  char* q = point;
  while (entier >= 100) {
    q -= 2;
    ecrire_paire(q, static_cast<unsigned>(entier % 100));
    entier /= 100;
  }
  if (entier >= 10) {
    ecrire_paire(q - 2, static_cast<unsigned>(entier));
  } else {
    q[-1] = static_cast<char>('0' + entier);
  }
  *point = '.';
  ecrire_paire(point + 1, centiemes);
  return static_cast<std::size_t>(point + 3 - S);
}

std::size_t texte_maille(float VALEUR_C, char (&S)[TEXTE_MAILLE_MAX + 1]) {
  // Right-aligned in a field of six, never cut.
  char texte[TEXTE_MAILLE_MAX];
  const std::size_t longueur = texte_maille_nu(VALEUR_C, texte);
  const std::size_t blancs = longueur < 6 ? 6 - longueur : 0;
  std::memset(S, ' ', blancs);
  std::memcpy(S + blancs, texte, longueur);
  S[blancs + longueur] = '\0';
  return blancs + longueur;
}

}  // namespace tiles
