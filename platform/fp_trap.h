// Floating-point traps as the processor reports them: the kind of a trap and
// the SSE control bits the trap handlers need. Nothing here calls the system.
#ifndef PLATFORM_FP_TRAP_H
#define PLATFORM_FP_TRAP_H

#include <xmmintrin.h>

#include <cstdint>

namespace platform {

// The three traps a program can leave unmasked.
enum class FpTrap { invalid, zero_divide, overflow };

// Trap named by the exception flags of an MXCSR value, the unmasked ones
// only. When several are set, invalid operation wins over division by zero,
// which wins over overflow; with none of them set, invalid operation.
FpTrap trap_from_mxcsr(std::uint32_t mxcsr);

// Masks every floating-point trap of the calling thread, flags left as they
// are. Async-signal-safe: the first thing a trap handler does, so that
// nothing after it traps again.
void mask_fp_traps();

}  // namespace platform

#endif
