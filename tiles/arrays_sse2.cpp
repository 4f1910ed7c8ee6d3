// The array kernels on SSE2, which every x86-64 processor has: vectors of
// two doubles, one register.
#include "array_kernels.h"

#define WIDTH 2
#define KERNELS KERNELS_SSE2
#include "array_kernel_body.h"
