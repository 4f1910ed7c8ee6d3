// The floating-point environment of the library's own work.
#ifndef TILES_FP_SCOPE_H
#define TILES_FP_SCOPE_H

#include <immintrin.h>

#include <cstdint>

namespace tiles {

// MXCSR with every exception masked, rounding to nearest, denormals kept
// (no flush to zero, no denormals-are-zero): the arithmetic of Quembrant
// without its traps.
inline constexpr std::uint32_t MXCSR_MASQUE = 0x1F80;

// Exception flags of MXCSR that the console turns into traps.
inline constexpr std::uint32_t DRAPEAU_INVALIDE = 0x01;
inline constexpr std::uint32_t DRAPEAU_DIVISION_ZERO = 0x04;
inline constexpr std::uint32_t DRAPEAU_DEPASSEMENT = 0x08;
inline constexpr std::uint32_t DRAPEAUX_PIEGES =
    DRAPEAU_INVALIDE | DRAPEAU_DIVISION_ZERO | DRAPEAU_DEPASSEMENT;

// For the lifetime of the object, the library's environment (MXCSR_MASQUE,
// flags clear); then the caller's control and flags exactly as they were.
// No floating-point trap can fire in between, whatever the caller had set.
struct FpScope {
  std::uint32_t appelant;
  FpScope() : appelant(_mm_getcsr()) { _mm_setcsr(MXCSR_MASQUE); }
  ~FpScope() { _mm_setcsr(appelant); }
  FpScope(const FpScope&) = delete;
  FpScope& operator=(const FpScope&) = delete;

  // Flags raised since the scope began.
  static std::uint32_t drapeaux() { return _mm_getcsr() & 0x3Fu; }
};

// VALEUR, as a value the compiler must take to exist at this point of the
// program: arithmetic on it cannot move above the change of environment,
// and a result passed through it is worked out before the environment is
// given back.
inline double fixe(double VALEUR) {
  __asm__ __volatile__("" : "+x"(VALEUR));
  return VALEUR;
}

}  // namespace tiles

#endif
