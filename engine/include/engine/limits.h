// Limits of the store's data engine: the longest lines it reads.
#ifndef ENGINE_LIMITS_H
#define ENGINE_LIMITS_H

#include <cstddef>

namespace engine {

// Longest line of a file of positions (molvard paths), line end included;
// a longer line is a bad line.
inline constexpr std::size_t MAX_POSITION_LINE_BYTES = std::size_t{1} << 18;

}  // namespace engine

#endif
