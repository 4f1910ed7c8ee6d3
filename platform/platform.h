// Everything the program asks of the operating system. One implementation
// file per system (linux.cpp, windows.cpp); the build picks one.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fp_trap.h"

namespace platform {

enum class StdStream { input, output, error };

// Outcome of one system read or write. `error` is a Windows-style system
// error code (0 on success), whatever the system: the program maps it to its
// I/O error codes the same way everywhere. A read at the end of the input
// gives count 0 and error 0.
struct IoResult {
  std::size_t count;
  std::uint32_t error;
};

// One system read of at most `size` bytes from standard input.
IoResult read_input(char* buffer, std::size_t size);

// One system write of `size` bytes to standard output or standard error.
// Returns the number of bytes written, or -1 when the write failed: then
// write_failed, called next, gives the outcome.
std::ptrdiff_t write_stream(StdStream stream, const char* data, std::size_t size);

// The outcome of the write that write_stream has just reported failed, with
// the same arguments: the system's error code, or, for a write interrupted
// before it wrote anything, what making it again gives.
IoResult write_failed(StdStream stream, const char* data, std::size_t size);

// Longest call chain a trap handler is given.
inline constexpr std::size_t TRAP_TRACE_SIZE = 16;

// What the program does about a floating-point trap. Called inside the
// system's trap handler (a signal handler on Linux, a vectored exception
// handler on Windows), with every trap masked, with the kind of the trap,
// the address of the trapping instruction, and the return addresses of the
// call chain above it, innermost first (at most TRAP_TRACE_SIZE). It must be
// async-signal-safe and must not return: returning would run the trapping
// instruction again, so the process is killed instead.
using TrapHandler = void (*)(FpTrap trap, std::uintptr_t address, const std::uintptr_t* trace,
                             std::size_t count);

// Arranges that a floating-point trap ends in ON_TRAP, and that nothing else
// (a closed pipe, say) kills the process by a signal.
void install_fatal_handlers(TrapHandler on_trap);

// Return addresses of the current call chain, innermost first, leaving out
// the caller of this function and `skip` more frames. At most `max`.
std::size_t caller_trace(std::uintptr_t* out, std::size_t max, unsigned skip);

struct SourceLine {
  const char* file;
  int line;
};

// Source file and line of a code address in the program's own code, when
// the program carries line information. Callable from the fatal path.
bool source_line(std::uintptr_t address, SourceLine& out);

// Ends the process at once with `status`.
[[noreturn]] void exit_process(int status);

// The directory of this program's own file, without a final separator;
// empty when the system does not tell.
std::string program_directory();

// Replaces this process with the program at PATH, given ARGS (ARGS[0] its
// name): the same process, standard streams and blocked signals. Returns
// only when it could not be started, with the system's error number.
int replace_process(const std::string& path, const std::vector<std::string>& args);

}  // namespace platform

#endif
