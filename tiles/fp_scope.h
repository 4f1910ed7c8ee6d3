// The floating-point environment of the library's own work.
#ifndef TILES_FP_SCOPE_H
#define TILES_FP_SCOPE_H

#include <immintrin.h>

#include <cstdint>

#include "tiles/mxcsr.h"

namespace tiles {

// For the lifetime of the object, the library's environment (MXCSR_ALL_MASKED,
// flags clear); then the caller's control and flags exactly as they were.
// No floating-point trap can fire in between, whatever the caller had set.
struct FpScope {
  std::uint32_t caller;
  FpScope() : caller(_mm_getcsr()) { _mm_setcsr(MXCSR_ALL_MASKED); }
  ~FpScope() { _mm_setcsr(caller); }
  FpScope(const FpScope&) = delete;
  FpScope& operator=(const FpScope&) = delete;

  // Flags raised since the scope began.
  static std::uint32_t flags() { return _mm_getcsr() & MXCSR_FLAGS; }
};

// VALUE, as a value the compiler must take to exist at this point of the
// program: arithmetic on it cannot move above the change of environment,
// and a result passed through it is worked out before the environment is
// given back.
inline double pin(double value) {
  __asm__ __volatile__("" : "+x"(value));
  return value;
}

}  // namespace tiles

#endif
