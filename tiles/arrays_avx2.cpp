// The array kernels on AVX2 (built with -mavx2, called only where the
// processor has it): vectors of four doubles, one register.
#include "array_kernels.h"

#define WIDTH 4
#define KERNELS KERNELS_AVX2
#include "array_kernel_body.h"
