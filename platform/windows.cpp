// The operating-system side of the program on Windows x64: ReadFile and
// WriteFile on the standard handles, bytes as they are whatever the handle
// (console, pipe or file); a vectored exception handler for the traps; the
// call chain from the unwind tables.
#include <windows.h>

#include <cerrno>

#include "platform/fp_trap.h"
#include "platform/platform.h"

// The start of the program's own image, set by the linker.
extern "C" char __ImageBase[];

namespace platform {

namespace {

// Trap codes that Windows and Wine give a floating-point exception. Windows
// x64 reports every SSE trap as MULTIPLE_TRAPS and leaves the cause in the
// MXCSR flags of the context; Wine gives the specific code.
constexpr DWORD FLOAT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD FLOAT_INVALID = 0xC0000090;
constexpr DWORD FLOAT_OVERFLOW = 0xC0000091;
constexpr DWORD FLOAT_MULTIPLE_FAULTS = 0xC00002B4;
constexpr DWORD FLOAT_MULTIPLE_TRAPS = 0xC00002B5;

HANDLE handle(StdStream s) {
  switch (s) {
    case StdStream::input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    default:
      return GetStdHandle(STD_ERROR_HANDLE);
  }
}

bool in_own_code(DWORD64 address) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(__ImageBase);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(__ImageBase + dos->e_lfanew);
  const auto base = reinterpret_cast<DWORD64>(__ImageBase);
  return address >= base && address - base < nt->OptionalHeader.SizeOfImage;
}

// Unwinds CONTEXT frame by frame with the unwind tables of the loaded
// images, collecting the return addresses after leaving out `skip` of them.
// The walk stops after the first address outside the program's own image
// (the system's thread start), or when the chain ends.
std::size_t walk_frames(CONTEXT context, std::uintptr_t* out, std::size_t max, unsigned skip) {
  std::size_t count = 0;
  while (count < max) {
    DWORD64 image_base = 0;
    const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (function != nullptr) {
      void* handler_data = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context,
                       &handler_data, &establisher, nullptr);
    } else {
      // A leaf function: the return address is on top of the stack.
      if (context.Rsp == 0) break;
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += 8;
    }
    if (context.Rip == 0) break;
    if (skip > 0)
      --skip;
    else
      out[count++] = static_cast<std::uintptr_t>(context.Rip);
    if (!in_own_code(context.Rip)) break;
  }
  return count;
}

// A specific code names the trap; MULTIPLE_TRAPS is named from the unmasked
// MXCSR flags, invalid operation before division by zero before overflow
// (the order in which Wine picks its specific code too).
FpTrap trap_of(const EXCEPTION_POINTERS& e) {
  switch (e.ExceptionRecord->ExceptionCode) {
    case FLOAT_OVERFLOW:
      return FpTrap::overflow;
    case FLOAT_DIVIDE_BY_ZERO:
      return FpTrap::zero_divide;
    case FLOAT_INVALID:
      return FpTrap::invalid;
    default:
      return trap_from_mxcsr(e.ContextRecord->MxCsr);
  }
}

// Set once, before the handler below is installed.
TrapHandler trap_handler = nullptr;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* e) {
  switch (e->ExceptionRecord->ExceptionCode) {
    case FLOAT_DIVIDE_BY_ZERO:
    case FLOAT_INVALID:
    case FLOAT_OVERFLOW:
    case FLOAT_MULTIPLE_FAULTS:
    case FLOAT_MULTIPLE_TRAPS:
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  // Nothing below must trap again.
  mask_fp_traps();
  const FpTrap trap = trap_of(*e);
  const auto address = reinterpret_cast<std::uintptr_t>(e->ExceptionRecord->ExceptionAddress);
  std::uintptr_t trace[TRAP_TRACE_SIZE];
  const std::size_t count = walk_frames(*e->ContextRecord, trace, TRAP_TRACE_SIZE, 0);
  trap_handler(trap, address, trace, count);
  __builtin_trap();
}

}  // namespace

IoResult read_input(char* buffer, std::size_t size) {
  DWORD n = 0;
  if (!ReadFile(handle(StdStream::input), buffer, static_cast<DWORD>(size), &n, nullptr))
    return {0, GetLastError()};
  return {n, 0};
}

std::ptrdiff_t write_stream(StdStream stream, const char* data, std::size_t size) {
  DWORD n = 0;
  if (!WriteFile(handle(stream), data, static_cast<DWORD>(size), &n, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(n);
}

// WriteFile is never interrupted: its error is the outcome.
IoResult write_failed(StdStream, const char*, std::size_t) { return {0, GetLastError()}; }

// First in line, before any frame's own handler. Nothing else needs
// arranging: a write to a pipe without reader just fails (ERROR_NO_DATA).
void install_fatal_handlers(TrapHandler on_trap) {
  trap_handler = on_trap;
  AddVectoredExceptionHandler(1, on_exception);
}

[[gnu::noinline]] std::size_t caller_trace(std::uintptr_t* out, std::size_t max, unsigned skip) {
  CONTEXT context{};
  RtlCaptureContext(&context);
  // The first return address is the one into our caller.
  return walk_frames(context, out, max, skip + 1);
}

void exit_process(int status) { ExitProcess(static_cast<UINT>(status)); }

std::string program_directory() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  const std::string s(path, n);
  const std::size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "" : s.substr(0, slash);
}

// Windows has no call that replaces a process with another program.
int replace_process(const std::string&, const std::vector<std::string>&) { return ENOSYS; }

}  // namespace platform
