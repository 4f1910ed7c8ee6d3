// The SIMD kernels behind the array functions, one set per instruction-set
// path. The kernel files include nothing more than this: what they compile
// for a wide instruction set must stay theirs.
#ifndef TILES_ARRAY_KERNELS_H
#define TILES_ARRAY_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "tiles/cells.h"

namespace tiles {

// The kernels of one path. They run in the library's floating-point
// environment (MXCSR_ALL_MASKED, inside an FpScope that the caller holds) and
// take degrees when DEGREES is true, radians otherwise.
//   cells       the cells of each position (cells_degrees)
//   ids   the tile id of each position (tile_ids_degrees)
struct Kernels {
  void (*cells)(const double* ra, const double* dec, std::size_t n, bool DEGREES,
                PositionCells* out);
  void (*ids)(const double* ra, const double* dec, std::size_t n, bool DEGREES, std::int64_t* ids);
};

// Defined in arrays_sse2.cpp, arrays_avx2.cpp and arrays_avx512.cpp, each
// compiled for its instruction set: call one only where it is available.
extern const Kernels KERNELS_SSE2;
extern const Kernels KERNELS_AVX2;
extern const Kernels KERNELS_AVX512;

}  // namespace tiles

#endif
