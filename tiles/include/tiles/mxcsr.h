// The SSE control and status register (MXCSR): the values the library, the
// console and molvard set, and its exception flags. The one place for them.
#ifndef TILES_MXCSR_H
#define TILES_MXCSR_H

#include <cstdint>

namespace tiles {

// Exception flags (the masks sit seven bits higher).
inline constexpr std::uint32_t MXCSR_FLAG_INVALID = 0x01;
inline constexpr std::uint32_t MXCSR_FLAG_DENORMAL = 0x02;
inline constexpr std::uint32_t MXCSR_FLAG_ZERO_DIVIDE = 0x04;
inline constexpr std::uint32_t MXCSR_FLAG_OVERFLOW = 0x08;
inline constexpr std::uint32_t MXCSR_FLAGS = 0x3F;  // all six, underflow and inexact too

// The flags the console turns into traps.
inline constexpr std::uint32_t MXCSR_TRAP_FLAGS =
    MXCSR_FLAG_INVALID | MXCSR_FLAG_ZERO_DIVIDE | MXCSR_FLAG_OVERFLOW;

// Every exception masked, rounding to nearest, denormals kept (no flush to
// zero, no denormals-are-zero): the library's own arithmetic, and
// Quembrant's without its traps.
inline constexpr std::uint32_t MXCSR_ALL_MASKED = 0x1F80;

// The console's: the traps of MXCSR_TRAP_FLAGS enabled, underflow, denormal
// and inexact masked, rounding to nearest.
inline constexpr std::uint32_t MXCSR_CONSOLE_TRAPS = 0x1900;

}  // namespace tiles

#endif
