// The library under a caller's floating-point environment.
#ifndef TESTS_CALLER_MXCSR_H
#define TESTS_CALLER_MXCSR_H

#include <xmmintrin.h>

// Runs F under the caller's MXCSR given and gives back the MXCSR found after
// it: the library must neither trap nor change it, flags included.
template <class F>
unsigned under_mxcsr(unsigned mxcsr, F f) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(mxcsr);
  f();
  const unsigned after = _mm_getcsr();
  _mm_setcsr(saved);
  return after;
}

#endif
