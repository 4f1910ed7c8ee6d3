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

// "00" to "99".
constexpr char PAIRES[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void ecrire_paire(char* S, unsigned v) { std::memcpy(S, PAIRES + 2 * v, 2); }

// The two characters of v (below 100) as a little-endian 16-bit value.
std::uint64_t paire(unsigned v) {
  std::uint16_t deux;
  std::memcpy(&deux, PAIRES + 2 * v, 2);
  return deux;
}
static_assert(std::endian::native == std::endian::little, "words are written low byte first");

// The bits of 1000.0f: below it, a positive float's bits are smaller too.
constexpr std::uint32_t MILLE = 0x447A0000u;
static_assert(std::bit_cast<std::uint32_t>(1000.0f) == MILLE);

}  // namespace

std::size_t texte_maille_nu(float VALEUR_C, char* S) {
  // Read the value from its bits: no floating-point instruction runs here.
  std::uint32_t bits;
  std::memcpy(&bits, &VALEUR_C, sizeof bits);
  const bool negatif = (bits >> 31) != 0;
  char* p = S;

  // Below 1000 in magnitude, which is every cell of the sky: the quarter
  // count in 32 bits, then the three digits, the point and the decimals in
  // one word, less the leading zeros, in one store.
  const std::uint32_t grandeur = bits & 0x7FFFFFFFu;
  if (grandeur < MILLE) {
    const std::uint32_t decalage = 148 - (grandeur >> 23);  // 12 and more
    const std::uint32_t mantisse = (grandeur & 0x7FFFFFu) | 0x800000u;
    const std::uint32_t quarts = mantisse >> (decalage < 31 ? decalage : 31);
    if (negatif && quarts != 0) *p++ = '-';
    const std::uint32_t e = quarts >> 2;
    std::uint64_t mot = paire(e / 10) | std::uint64_t{'0' + e % 10} << 16 |
                        std::uint64_t{'.'} << 24 | paire((quarts & 3u) * 25u) << 32;
    const unsigned zeros = (e < 100 ? 1u : 0u) + (e < 10 ? 1u : 0u);
    mot >>= 8 * zeros;
    std::memcpy(p, &mot, sizeof mot);
    return static_cast<std::size_t>(p - S) + 6 - zeros;
  }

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
