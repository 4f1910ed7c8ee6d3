// The array kernels on AVX-512 F, DQ and VL (built with those -m flags,
// called only where the processor has them): vectors of eight doubles, one
// register.
#include "array_kernels.h"

#define WIDTH 8
#define KERNELS KERNELS_AVX512
#include "array_kernel_body.h"
