// A failed check in a fuzz target: the details on stderr, then abort(), which
// the fuzzer records as a finding with the input that caused it.
#ifndef FUZZ_CHECK_H
#define FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                              \
  do {                                                          \
    if (!(condition)) {                                         \
      std::fprintf(stderr, "check failed: %s\n  ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                        \
      std::fprintf(stderr, "\n");                               \
      std::abort();                                             \
    }                                                           \
  } while (0)

#endif
