// A floating-point trap under a deep call chain, with the program's fatal
// handlers and traps: a division by zero forty frames down.
#include "console/fatal.h"
#include "numbers/fp_env.h"
#include "platform/platform.h"

namespace {

volatile double zero = 0.0;

// Recursion that the compiler cannot turn into a loop: the result goes
// through a volatile after the call.
[[gnu::noinline]] double descend(int depth) {
  if (depth == 0) return 1.0 / zero;
  volatile double result = descend(depth - 1);
  return result;
}

}  // namespace

int main() {
  platform::install_fatal_handlers(fatal_trap);
  fp_set_traps();
  return descend(40) > 0 ? 0 : 1;
}
