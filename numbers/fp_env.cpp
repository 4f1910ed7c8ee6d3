// SSE control and status through MXCSR.
#include "numbers/fp_env.h"

#include <xmmintrin.h>

#include "tiles/mxcsr.h"

// These functions act on the calling thread's MXCSR only, so each thread must save and restore its
// own.
void fp_set_traps() { _mm_setcsr(tiles::MXCSR_CONSOLE_TRAPS); }

std::uint32_t fp_mask_traps() {
  const std::uint32_t saved = _mm_getcsr();
  _mm_setcsr(saved | tiles::MXCSR_ALL_MASKED);
  return saved;
}

void fp_restore(std::uint32_t saved) { _mm_setcsr(saved); }
