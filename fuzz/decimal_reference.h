// A slow, exact model of the number tokens, independent of the console's
// parser: the grammar checked on its own, the value worked out with big
// integers.
#ifndef FUZZ_DECIMAL_REFERENCE_H
#define FUZZ_DECIMAL_REFERENCE_H

#include <string_view>

struct ReferenceNumber {
  bool accepted;
  bool is_nan;
  double value;  // meaningful when accepted and not NaN
};

// The token's value: the decimal rounded to 19 significant digits (half to
// even), then rounded once, exactly, to the nearest double (ties to even),
// an infinity past the largest double and a zero below the smallest, each
// with the token's sign.
ReferenceNumber reference_number(std::string_view token);

#endif
