// The one way the program fails: a report on standard error, whatever
// standard output still holds, and exit status 217.
#ifndef CONSOLE_FATAL_H
#define CONSOLE_FATAL_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "std_streams.h"

inline constexpr int FATAL_STATUS = 217;
inline constexpr std::size_t MAX_TRACE = 16;

// Report of the floating-point trap TRAP detected at the trapping
// instruction ADDRESS, with the return addresses of the call chain above it:
// the program's platform::TrapHandler, given to
// platform::install_fatal_handlers. Async-signal-safe: fixed buffers and
// system writes only.
[[noreturn]] void fatal_trap(platform::FpTrap trap, std::uintptr_t address,
                             const std::uintptr_t* trace, std::size_t count);

// Report of the I/O error CODE, detected at ADDRESS, a return address in
// the dialogue.
[[noreturn]] void fatal_io(std::uint32_t code, std::uintptr_t address, const std::uintptr_t* trace,
                           std::size_t count);

// The check that follows every read and write: a stream whose error is set
// ends the program with the report of that error.
[[noreturn, gnu::noinline, gnu::cold]] void io_check_failed(std::uint32_t code);

inline void io_check(const InputStream& in) {
  if (in.error != 0) io_check_failed(in.error);
}
inline void io_check(const OutputStream& out) {
  if (out.error != 0) io_check_failed(out.error);
}

#endif
