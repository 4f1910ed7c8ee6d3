// Whole arrays of positions at once: their cells, their tile ids and their
// paths, bit for bit what Quembrant works out for each position.
#ifndef TILES_ARRAYS_H
#define TILES_ARRAYS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "tiles/cells.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace tiles {

// Cells of N positions.
//
// Given:
//   ra, dec  span<const double>   right ascensions and declinations:
//                                 degrees for cells_degrees, radians for
//                                 cells_radians
// Returned:
//   out      span<PositionCells>  out[i] for position i
//   (function value) size_t       N, the positions worked on: the least of
//                                 the three sizes (the spans are meant to
//                                 be of one size; nothing past the least
//                                 is read or written)
//
// Notes:
// 1) out[i] is what cells_of_degrees(ra[i], dec[i]) (or cells_of_radians)
//    gives: the steps of Quembrant one by one (degrees / 180 * pi for
//    degrees, then / pi, * 180, * 4, truncation toward zero), each rounded
//    to double in that order. The right ascension is not reduced to one
//    turn: 400 degrees has the quarter count 1600.
// 2) out[i].valid is false exactly where Quembrant, with the console's
//    traps, would trap: a NaN declination, a NaN or infinite angle, degrees
//    that overflow (beyond about 4.49e307) or a quarter count outside the
//    int64 range (about 2.3e18 degrees). The other members are then 0.
// 3) No floating-point trap fires, whatever the caller's MXCSR; the caller's
//    control and flags are left as they were found. The same holds for every
//    function of this header.
// 4) The work runs on the widest SIMD path the processor has (simd_path());
//    every path gives the same results.
std::size_t cells_degrees(std::span<const double> ra, std::span<const double> dec,
                          std::span<PositionCells> out);
std::size_t cells_radians(std::span<const double> ra, std::span<const double> dec,
                          std::span<PositionCells> out);

// Tile ids of N positions.
//
// Given:
//   ra, dec  span<const double>  positions, degrees (tile_ids_degrees) or
//                                radians (tile_ids_radians)
// Returned:
//   ids      span<int64_t>       tile ids (store order, see store.h);
//                                NOT_IN_STORE (-1) for a position outside
//                                the store, INVALID_POSITION (-2) where
//                                Quembrant would trap
//   (function value) size_t      N, the least of the three sizes, as for
//                                cells_degrees
//
// Notes:
// 1) The store, in degrees: right ascension in [0, 360), declination in
//    [-90, 90]; ids[i] is then tile_id_of_degrees(ra[i], dec[i]).
// 2) The store, in radians: right ascension in [0, 2 pi), declination in
//    [-pi/2, pi/2], where 2 pi and pi/2 are the doubles the console's
//    conversion gives for 360 and 90 degrees (6.283185307179586 and
//    1.5707963267948966). Inside that range the id is that of the file
//    Quembrant names for the position; where that path is no file of the
//    store (a right ascension a hair below 2 pi can give the cell 360.00)
//    the id is NOT_IN_STORE.
// 3) INVALID_POSITION comes first: a NaN or too large right ascension is
//    invalid, not outside the store.
std::size_t tile_ids_degrees(std::span<const double> ra, std::span<const double> dec,
                             std::span<std::int64_t> ids);
std::size_t tile_ids_radians(std::span<const double> ra, std::span<const double> dec,
                             std::span<std::int64_t> ids);

// Room a path can take beyond the length of the root, for any position
// Quembrant accepts (three cell texts of up to 23 characters). A position of
// the store needs at most TILE_PATH_EXTRA.
inline constexpr std::size_t POSITION_PATH_EXTRA = 78;

// Paths of N positions, one after the other in one buffer.
//
// Given:
//   ra, dec   span<const double>  positions, degrees (paths_degrees) or
//                                 radians (paths_radians)
//   layout    const StoreLayout&  root and separator of the paths
//   buffer    span<char>          where the paths go, no separator between
//                                 them and no NUL
// Returned:
//   offsets   span<size_t>        N + 1 entries: the path of position i is
//                                 buffer[offsets[i], offsets[i + 1]); empty
//                                 for an invalid position. N is the least of
//                                 ra.size(), dec.size() and
//                                 offsets.size() - 1 (0 for no offsets)
//             (function value)    number of positions written, k: offsets[0]
//                                 to offsets[k] are set (none when offsets
//                                 is empty)
//
// Notes:
// 1) Each path is Quembrant's text for the position, with the layout's root
//    and separator: for any position it accepts, in the store or not (400
//    degrees gives the cell 400.00, a declination beyond 90 the file 89).
// 2) A position on which Quembrant would trap (see cells_degrees) has an
//    empty path.
// 3) The paths stop before the first that does not fit in what is left of
//    the buffer; k < N then. A buffer of N * (layout.root.size() +
//    POSITION_PATH_EXTRA) bytes always holds them all.
std::size_t paths_degrees(std::span<const double> ra, std::span<const double> dec,
                          const StoreLayout& layout, std::span<char> buffer,
                          std::span<std::size_t> offsets);
std::size_t paths_radians(std::span<const double> ra, std::span<const double> dec,
                          const StoreLayout& layout, std::span<char> buffer,
                          std::span<std::size_t> offsets);

// SIMD paths of the array functions, from the narrowest.
enum class SimdPath { sse2, avx2, avx512 };

// The path the array functions take: the widest one this processor and its
// operating system support (AVX-512 needs the F, DQ and VL extensions).
// Chosen once, at the first call.
SimdPath simd_path();

// True when this processor can run path P.
bool simd_path_available(SimdPath p);

// "sse2", "avx2" or "avx512".
const char* simd_path_name(SimdPath p);

}  // namespace tiles

#endif
