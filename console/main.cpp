// Test console for Quembrant.
#include "dialogue.h"
#include "fatal.h"
#include "numbers/fp_env.h"
#include "platform/platform.h"

// Installs the fatal handlers before enabling the floating-point traps, then runs the dialogue.
int main() {
  platform::install_fatal_handlers(fatal_trap);
  fp_set_traps();
  dialogue();
  return 0;
}
