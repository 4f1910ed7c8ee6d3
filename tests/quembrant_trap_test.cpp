// Quembrant under the console's floating-point traps: bad values trap at the
// specified operation, in the specified order.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <limits>

#include "numbers/fp_env.h"
#include "tiles/quembrant.h"

namespace {

constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Runs Quembrant with the traps enabled in a child process; the child dies
// of SIGFPE whose si_code names the trap, which the handler below turns into
// the exit status (1 invalid, 2 overflow, 3 other).
void on_fpe(int, siginfo_t* info, void*) {
  _exit(info->si_code == FPE_FLTINV ? 1 : info->si_code == FPE_FLTOVF ? 2 : 3);
}

void run_trapping(double alpha, double delta) {
  struct sigaction action {};
  action.sa_sigaction = on_fpe;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGFPE, &action, nullptr);
  fp_set_traps();
  volatile std::size_t length = Quembrant(alpha, delta).size();
  (void)length;
  _exit(0);
}

struct TrapCase {
  double alpha, delta;  // radians
  int status;           // 0 no trap, 1 invalid, 2 overflow
  const char* what;
};

// clang-format off
const TrapCase TRAPS[] = {
    {0,        QUIET_NAN,   1, "NaN declination: the ordered hemisphere test"},
    {QUIET_NAN,     0,      1, "NaN right ascension: the truncation"},
    {INF,     0,      1, "infinite right ascension: the truncation (inf * 180 is exact)"},
    {0,       -INF,   1, "infinite declination"},
    {1.75e306, 0,      2, "1e308 degrees: times 4 overflows"},
    {0,        1.75e306, 2, "the same on the declination"},
    {1e17,     0,      1, "beyond 2^63 quarters: the truncation"},
    {1.75e306, QUIET_NAN,   1, "NaN declination traps first, before the right ascension"},
    {1.75e306, INF,   2, "right ascension before declination: overflow, not invalid"},
    {1e-310,   1e-310, 0, "denormal operands and underflow do not trap"},
    {4e16,     -4e16,  0, "2.3e18 degrees: just inside the int64 range"},
};
// clang-format on

TEST(QuembrantTraps, BadValuesTrapAtTheirOperation) {
  for (const TrapCase& c : TRAPS) {
    EXPECT_EXIT(run_trapping(c.alpha, c.delta), testing::ExitedWithCode(c.status), "") << c.what;
  }
}

}  // namespace
