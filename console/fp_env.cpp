// SSE control and status through MXCSR.
#include "fp_env.h"

#include <xmmintrin.h>

void fp_set_traps() { _mm_setcsr(kTrappingControl); }

std::uint32_t fp_mask_traps() {
  const std::uint32_t saved = _mm_getcsr();
  _mm_setcsr(saved | 0x1F80u);
  return saved;
}

void fp_restore(std::uint32_t saved) { _mm_setcsr(saved); }
