// Quarter-degree cells.
#include "cell.h"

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

int nombre_chiffres(std::uint64_t v) {
  int n = 1;
  while (n < 20 && v >= puissance10(n)) ++n;
  return n;
}

}  // namespace

std::size_t texte_maille(float VALEUR_C, char (&S)[TEXTE_MAILLE_MAX + 1]) {
  // Read the value from its bits: no floating-point instruction runs here.
  std::uint32_t bits;
  std::memcpy(&bits, &VALEUR_C, sizeof bits);
  const bool negatif = (bits >> 31) != 0;
  const int exposant = static_cast<int>((bits >> 23) & 0xFFu);
  std::uint64_t mantisse = bits & 0x7FFFFFu;
  if (exposant != 0) mantisse |= 0x800000u;

  // Quarter count: |value| * 4 = mantisse * 2^(exposant - 148), a whole
  // number for every cell value.
  const int decalage = exposant - 148;
  std::uint64_t quarts = 0;
  if (decalage >= 0) {
    quarts = decalage <= 40 ? mantisse << decalage : 0;
  } else {
    quarts = decalage > -64 ? mantisse >> -decalage : 0;
  }

  std::uint64_t entier = quarts >> 2;
  const unsigned centiemes = static_cast<unsigned>(quarts & 3u) * 25u;

  // Ten significant digits at most: from 11 integer digits on, round the
  // integer part half to even at the tenth digit and write zeros after it.
  // (The fraction is zero there: such values are whole numbers.)
  const int chiffres = nombre_chiffres(entier);
  if (chiffres > 10) {
    const std::uint64_t pas = puissance10(chiffres - 10);
    const std::uint64_t reste = entier % pas;
    entier -= reste;
    const std::uint64_t moitie = pas / 2;
    if (reste > moitie || (reste == moitie && ((entier / pas) & 1u) != 0)) entier += pas;
  }

  // Digits from the right: two decimals, the point, the integer part.
  char tampon[TEXTE_MAILLE_MAX];
  std::size_t fin = sizeof tampon;
  tampon[--fin] = static_cast<char>('0' + centiemes % 10);
  tampon[--fin] = static_cast<char>('0' + centiemes / 10);
  tampon[--fin] = '.';
  do {
    tampon[--fin] = static_cast<char>('0' + entier % 10);
    entier /= 10;
  } while (entier != 0);
  if (negatif && (quarts != 0)) tampon[--fin] = '-';

  // Right-aligned in a field of six, never cut.
  const std::size_t longueur = sizeof tampon - fin;
  const std::size_t blancs = longueur < 6 ? 6 - longueur : 0;
  std::memset(S, ' ', blancs);
  std::memcpy(S + blancs, tampon + fin, longueur);
  S[blancs + longueur] = '\0';
  return blancs + longueur;
}

}  // namespace tiles
