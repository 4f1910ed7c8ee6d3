// The array functions on a SIMD path chosen by the caller: the tests and the
// benchmarks run every path the processor has.
#ifndef TILES_SIMD_PATHS_H
#define TILES_SIMD_PATHS_H

#include <cstddef>
#include <cstdint>

#include "tiles/arrays.h"

namespace tiles {

// The functions of tiles/arrays.h on path P, which must be available
// (simd_path_available). DEGREES chooses degrees or radians.
void cells_on(SimdPath p, bool DEGREES, const double* ra, const double* dec, std::size_t n,
              PositionCells* out);
void tile_ids_on(SimdPath p, bool DEGREES, const double* ra, const double* dec, std::size_t n,
                 std::int64_t* ids);
std::size_t paths_on(SimdPath p, bool DEGREES, const double* ra, const double* dec, std::size_t n,
                     const StoreLayout& layout, char* buffer, std::size_t capacity,
                     std::size_t* offsets);

}  // namespace tiles

#endif
