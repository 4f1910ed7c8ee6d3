// Source lines of the program's own code on Linux, from its DWARF line
// tables through GCC's libbacktrace. libbacktrace allocates with mmap and
// reads the executable itself: safe to call from the trap handler. The state
// is created at the first lookup, so a run that never fails pays nothing.
#include <backtrace.h>

#include "platform/linux_own_code.h"
#include "platform/platform.h"

namespace platform {

namespace {

backtrace_state* state = nullptr;
bool unavailable = false;

void on_error(void*, const char*, int) {}

int on_line(void* data, std::uintptr_t, const char* file, int line, const char*) {
  // Called for each function inlined at the address, innermost first: the
  // last one is the function the code really belongs to, and its line the
  // one a reader looks for.
  auto* out = static_cast<SourceLine*>(data);
  if (file != nullptr && line > 0) *out = {file, line};
  return 0;
}

}  // namespace

bool source_line(std::uintptr_t address, SourceLine& out) {
  if (unavailable || !in_own_code(address)) return false;
  if (state == nullptr) {
    state = backtrace_create_state(nullptr, 0, on_error, nullptr);
    if (state == nullptr) {
      unavailable = true;
      return false;
    }
  }
  out = {nullptr, 0};
  backtrace_pcinfo(state, address, on_line, on_error, &out);
  return out.file != nullptr;
}

}  // namespace platform
