// The floating-point environment of the library's own work, public so that
// the libraries over it (the engine, its matching kernel) run their
// arithmetic in the same environment, with the same guarantee: no trap
// escapes, the caller's state is left as found.
#ifndef TILES_FP_SCOPE_H
#define TILES_FP_SCOPE_H

#include <immintrin.h>

#include <cstdint>

#include "tiles/mxcsr.h"

namespace tiles {

// Flags that may stay as the caller had them inside a scope: those that
// never trap in the console (denormal, underflow, inexact). Inexact is set
// by nearly every operation, so most callers have it.
inline constexpr std::uint32_t MXCSR_QUIET_FLAGS = MXCSR_FLAGS & ~MXCSR_TRAP_FLAGS;

// For the lifetime of the object, the library's environment (the control of
// MXCSR_ALL_MASKED, trap flags clear); then the caller's control and flags
// exactly as they were. No floating-point trap can fire in between,
// whatever the caller had set.
//
// Loading MXCSR is slow next to the work of one position, so it is loaded
// only when it differs: on entry when the control is not the library's or
// a trap flag is set, on exit when the scope changed it.
struct FpScope {
  std::uint32_t caller;
  FpScope() : caller(_mm_getcsr()) {
    if ((caller & ~MXCSR_QUIET_FLAGS) != MXCSR_ALL_MASKED) _mm_setcsr(MXCSR_ALL_MASKED);
  }
  ~FpScope() {
    if (_mm_getcsr() != caller) _mm_setcsr(caller);
  }
  FpScope(const FpScope&) = delete;
  FpScope& operator=(const FpScope&) = delete;

  // Flags set now: the trap flags (MXCSR_TRAP_FLAGS) among them were raised
  // since the scope began; the quiet ones may be the caller's.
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
