// Kind of a floating-point trap from MXCSR, and masking the traps.
#include "platform/fp_trap.h"

#include <xmmintrin.h>

namespace platform {

FpTrap trap_from_mxcsr(std::uint32_t mxcsr) {
  // A flag counts when its mask bit, seven bits higher, is clear.
  const std::uint32_t raised = mxcsr & ~(mxcsr >> 7) & 0x3Fu;
  if (raised & 0x01u) return FpTrap::invalid;
  if (raised & 0x04u) return FpTrap::zero_divide;
  if (raised & 0x08u) return FpTrap::overflow;
  return FpTrap::invalid;
}

void mask_fp_traps() { _mm_setcsr(_mm_getcsr() | 0x1F80u); }

}  // namespace platform
