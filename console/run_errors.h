// Error codes of the program and the names the fatal report gives them.
#ifndef CONSOLE_RUN_ERRORS_H
#define CONSOLE_RUN_ERRORS_H

#include <cstddef>
#include <cstdint>

#include "platform/fp_trap.h"

// I/O error codes the dialogue itself raises.
inline constexpr std::uint32_t ERROR_SHORT_WRITE = 101;
inline constexpr std::uint32_t ERROR_INVALID_INPUT = 106;

// Codes of the floating-point traps.
inline constexpr std::uint32_t TRAP_OVERFLOW = 205;
inline constexpr std::uint32_t TRAP_INVALID = 207;
inline constexpr std::uint32_t TRAP_ZERO_DIVIDE = 208;

// System error code of a read on a pipe whose writer is gone: the end of the
// input, not an error.
inline constexpr std::uint32_t SYSTEM_BROKEN_PIPE = 109;

// I/O error code of a failed system call's (Windows-style) error code:
// below 19 unchanged, 19 to 31 plus 131, 32 to 5, 112 to 101, 145 and 183 to
// 5, 206 to 3, any other unchanged.
std::uint32_t io_error_from_system(std::uint32_t system_code);

// Code of a floating-point trap.
std::uint32_t trap_code(platform::FpTrap trap);

// Trap code named by the exception flags of an MXCSR value (the unmasked
// ones), as platform::trap_from_mxcsr names the trap. When several are set,
// the first of invalid operation, division by zero and overflow wins; with
// none of them set, invalid operation.
std::uint32_t trap_from_mxcsr(std::uint32_t mxcsr);

struct ErrorName {
  const char* class_name;
  const char* message;  // points into the caller's buffer for unknown codes
};

// Longest message, "Unknown Run-Time error : " and ten digits.
inline constexpr std::size_t MESSAGE_BUFFER_SIZE = 48;

// Class and message of an error. An I/O error always has the class
// EInOutError, whatever its code; codes without a message of their own,
// 200 to 234 among them, read "Unknown Run-Time error : NNN" (at least three
// digits). A trap code has its own class.
ErrorName name_io_error(std::uint32_t code, char (&buffer)[MESSAGE_BUFFER_SIZE]);
ErrorName name_trap(std::uint32_t code);

#endif
