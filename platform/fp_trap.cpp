// Kind of a floating-point trap from MXCSR, and masking the traps.
#include "platform/fp_trap.h"

#include <xmmintrin.h>

#include "tiles/mxcsr.h"

namespace platform {

FpTrap trap_from_mxcsr(std::uint32_t mxcsr) {
  // A flag counts when its mask bit, seven bits higher, is clear.
  const std::uint32_t raised = mxcsr & ~(mxcsr >> 7) & tiles::MXCSR_FLAGS;
  if (raised & tiles::MXCSR_FLAG_INVALID) return FpTrap::invalid;
  if (raised & tiles::MXCSR_FLAG_ZERO_DIVIDE) return FpTrap::zero_divide;
  if (raised & tiles::MXCSR_FLAG_OVERFLOW) return FpTrap::overflow;
  return FpTrap::invalid;
}

void mask_fp_traps() { _mm_setcsr(_mm_getcsr() | tiles::MXCSR_ALL_MASKED); }

}  // namespace platform
