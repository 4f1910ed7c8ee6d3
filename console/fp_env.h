// The floating-point environment of the program: SSE control and status.
#ifndef CONSOLE_FP_ENV_H
#define CONSOLE_FP_ENV_H

#include <cstdint>

// MXCSR with the invalid-operation, division-by-zero and overflow traps
// enabled, underflow, denormal and inexact masked, rounding to nearest.
inline constexpr std::uint32_t kTrappingControl = 0x1900;

// Exception flag bits of MXCSR (the masks sit seven bits higher).
inline constexpr std::uint32_t kFlagInvalid = 0x01;
inline constexpr std::uint32_t kFlagZeroDivide = 0x04;
inline constexpr std::uint32_t kFlagOverflow = 0x08;

// Sets kTrappingControl, clearing every flag.
void fp_set_traps();

// Masks every trap and returns the previous MXCSR, for fp_restore.
std::uint32_t fp_mask_traps();

// Puts back an MXCSR saved by fp_mask_traps, dropping the flags raised since.
void fp_restore(std::uint32_t saved);

#endif
