// The operating-system side of the program on Linux x86-64: read(2) and
// write(2) on the standard descriptors, SIGFPE for the traps, a frame-pointer
// walk for the call chain.
#include <errno.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/fp_trap.h"
#include "platform/linux_own_code.h"
#include "platform/platform.h"

namespace platform {

namespace {

// errno of a failed read(2) or write(2) -> the Windows system error code that
// the same failure gives on Windows, which the program then maps to its I/O
// error codes like any other system error.
//
//   errno              Windows code                  I/O error, message
//   ENOENT             2  ERROR_FILE_NOT_FOUND        2  File not found
//   EMFILE, ENFILE     4  ERROR_TOO_MANY_OPEN_FILES   4  Too many open files
//   EACCES, EPERM      5  ERROR_ACCESS_DENIED         5  Access denied
//   EISDIR             5  ERROR_ACCESS_DENIED         5  Access denied
//   EBADF              6  ERROR_INVALID_HANDLE        6  Invalid file handle
//   EROFS              19 ERROR_WRITE_PROTECT       150  Unknown Run-Time error : 150
//   EIO                31 ERROR_GEN_FAILURE         162  Unknown Run-Time error : 162
//   EINVAL             87 ERROR_INVALID_PARAMETER    87  Unknown Run-Time error : 087
//   ENOSPC, EDQUOT,    112 ERROR_DISK_FULL          101  Disk Full
//   EFBIG
//   EPIPE              232 ERROR_NO_DATA            232  Unknown Run-Time error : 232
//   EAGAIN             232 ERROR_NO_DATA            232  Unknown Run-Time error : 232
//   any other          31 ERROR_GEN_FAILURE         162  Unknown Run-Time error : 162
//
// EPIPE is what a write to a pipe whose reader is gone gives (SIGPIPE is
// ignored); Windows reports that case as ERROR_NO_DATA.
std::uint32_t system_code_from_errno(int e) {
  switch (e) {
    case ENOENT:
      return 2;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case EROFS:
      return 19;
    case EIO:
      return 31;
    case EINVAL:
      return 87;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 112;
    case EPIPE:
    case EAGAIN:
      return 232;
    default:
      return 31;
  }
}

// The streams are numbered as their descriptors.
static_assert(static_cast<int>(StdStream::input) == STDIN_FILENO &&
              static_cast<int>(StdStream::output) == STDOUT_FILENO &&
              static_cast<int>(StdStream::error) == STDERR_FILENO);
int descriptor(StdStream s) { return static_cast<int>(s); }

// Follows the saved frame pointers from FRAME (every function keeps one:
// -fno-omit-frame-pointer). Each frame holds the caller's frame pointer and
// then the return address. The walk stops after the first return address
// outside the program's own code (the C library's start-up, which keeps no
// frame pointer), or at anything that does not look like a frame of a stack
// growing down.
std::size_t walk_frames(const std::uintptr_t* frame, std::uintptr_t* out, std::size_t max,
                        unsigned skip) {
  std::size_t count = 0;
  while (count < max && frame != nullptr && (reinterpret_cast<std::uintptr_t>(frame) & 7u) == 0) {
    const std::uintptr_t ret = frame[1];
    if (ret == 0) break;
    if (skip > 0)
      --skip;
    else
      out[count++] = ret;
    if (!in_own_code(ret)) break;
    const auto* next = reinterpret_cast<const std::uintptr_t*>(frame[0]);
    if (next <= frame ||
        reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(frame) >
            (std::uintptr_t{1} << 24))
      break;
    frame = next;
  }
  return count;
}

// Set once, before the handler below is installed.
TrapHandler trap_handler = nullptr;

void on_floating_point_trap(int, siginfo_t* info, void* context) {
  // Nothing below must trap again.
  mask_fp_traps();
  const auto* uc = static_cast<const ucontext_t*>(context);
  const auto address = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  const auto* frame = reinterpret_cast<const std::uintptr_t*>(uc->uc_mcontext.gregs[REG_RBP]);

  // The kind from the kernel's si_code, which it derives from the unmasked
  // MXCSR flags with the same precedence as trap_from_mxcsr (invalid, then
  // division by zero, then overflow); any other code is read from the
  // trapping context's MXCSR.
  FpTrap trap = FpTrap::invalid;
  if (info->si_code == FPE_FLTINV) {
    trap = FpTrap::invalid;
  } else if (info->si_code == FPE_FLTOVF) {
    trap = FpTrap::overflow;
  } else if (info->si_code == FPE_FLTDIV) {
    trap = FpTrap::zero_divide;
  } else if (uc->uc_mcontext.fpregs != nullptr) {
    trap = trap_from_mxcsr(uc->uc_mcontext.fpregs->mxcsr);
  }

  std::uintptr_t trace[TRAP_TRACE_SIZE];
  const std::size_t count = walk_frames(frame, trace, TRAP_TRACE_SIZE, 0);
  trap_handler(trap, address, trace, count);
  __builtin_trap();
}

}  // namespace

IoResult read_input(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, system_code_from_errno(errno)};
  }
}

std::ptrdiff_t write_stream(StdStream stream, const char* data, std::size_t size) {
  return ::write(descriptor(stream), data, size);
}

IoResult write_failed(StdStream stream, const char* data, std::size_t size) {
  while (errno == EINTR) {
    const ssize_t n = ::write(descriptor(stream), data, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
  }
  return {0, system_code_from_errno(errno)};
}

void install_fatal_handlers(TrapHandler on_trap) {
  trap_handler = on_trap;
  struct sigaction action {};
  action.sa_sigaction = on_floating_point_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);

  // A write to a pipe whose reader is gone fails with EPIPE and ends in the
  // report, instead of killing the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

[[gnu::noinline]] std::size_t caller_trace(std::uintptr_t* out, std::size_t max, unsigned skip) {
  const auto* frame = static_cast<const std::uintptr_t*>(__builtin_frame_address(0));
  return walk_frames(frame, out, max, skip + 1);
}

void exit_process(int status) { _exit(status); }

std::string program_directory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "";
  const std::string s(path, static_cast<std::size_t>(n));
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? "" : s.substr(0, slash);
}

int replace_process(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  return errno;
}

}  // namespace platform
