// The floating-point environment of the program: SSE control and status.
#ifndef CONSOLE_FP_ENV_H
#define CONSOLE_FP_ENV_H

#include <cstdint>

// Sets tiles::MXCSR_CONSOLE_TRAPS (tiles/mxcsr.h), clearing every flag.
void fp_set_traps();

// Masks every trap and returns the previous MXCSR, for fp_restore.
std::uint32_t fp_mask_traps();

// Puts back an MXCSR saved by fp_mask_traps, dropping the flags raised since.
void fp_restore(std::uint32_t saved);

#endif
