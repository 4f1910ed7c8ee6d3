// System error codes -> I/O error codes -> report texts, and the naming of
// floating-point traps.
#include "console/run_errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct SystemCase {
  std::uint32_t system_code;
  std::uint32_t io_code;
  const char* message;
};

// Both edges of every range of the mapping, the single codes it moves, and
// codes on either side of them that stay as they are.
constexpr SystemCase kSystemCases[] = {
    {1, 1, "Unknown Run-Time error : 001"},
    {2, 2, "File not found"},
    {3, 3, "Invalid filename"},
    {4, 4, "Too many open files"},
    {5, 5, "Access denied"},
    {6, 6, "Invalid file handle"},
    {15, 15, "Invalid drive specified"},
    {18, 18, "Unknown Run-Time error : 018"},
    {19, 150, "Unknown Run-Time error : 150"},
    {31, 162, "Unknown Run-Time error : 162"},
    {32, 5, "Access denied"},
    {33, 33, "Unknown Run-Time error : 033"},
    {87, 87, "Unknown Run-Time error : 087"},
    {100, 100, "Read past end of file"},
    {102, 102, "File not assigned"},
    {103, 103, "File not open"},
    {104, 104, "File not open for input"},
    {105, 105, "File not open for output"},
    {106, 106, "Invalid input"},
    {109, 109, "Unknown Run-Time error : 109"},  // broken pipe on a write
    {111, 111, "Unknown Run-Time error : 111"},
    {112, 101, "Disk Full"},
    {113, 113, "Unknown Run-Time error : 113"},
    {145, 5, "Access denied"},
    {183, 5, "Access denied"},
    {206, 3, "Invalid filename"},
    {207, 207, "Unknown Run-Time error : 207"},  // not a trap on this path
    {232, 232, "Unknown Run-Time error : 232"},  // write to a closed pipe
    {1000, 1000, "Unknown Run-Time error : 1000"},
    {4294967295u, 4294967295u, "Unknown Run-Time error : 4294967295"},
};

TEST(RunErrors, SystemCodeMapsToIoErrorAndMessage) {
  for (const SystemCase& c : kSystemCases) {
    SCOPED_TRACE(c.system_code);
    const std::uint32_t io = io_error_from_system(c.system_code);
    EXPECT_EQ(io, c.io_code);
    char buffer[kMessageBufferSize];
    const ErrorName name = name_io_error(io, buffer);
    EXPECT_STREQ(name.class_name, "EInOutError");
    EXPECT_STREQ(name.message, c.message);
  }
}

TEST(RunErrors, ErrorsTheDialogueRaisesHaveTheirMessages) {
  char buffer[kMessageBufferSize];
  EXPECT_STREQ(name_io_error(kErrorShortWrite, buffer).message, "Disk Full");
  EXPECT_STREQ(name_io_error(kErrorInvalidInput, buffer).message, "Invalid input");
}

struct TrapCase {
  std::uint32_t mxcsr;
  std::uint32_t trap;
};

// The trapping control 0x1900 with the flags a trap leaves. Overflow always
// comes with the (masked) inexact flag; masked flags never name the trap.
constexpr TrapCase kTrapCases[] = {
    {0x1901, kTrapInvalid},    {0x1904, kTrapZeroDivide},
    {0x1928, kTrapOverflow},   {0x190D, kTrapInvalid},  // all three: invalid first
    {0x190C, kTrapZeroDivide},                          // zero-divide before overflow
    {0x1909, kTrapInvalid},                             // invalid before overflow
    {0x1F84, kTrapInvalid},                             // zero-divide flag, but masked
    {0x1930, kTrapInvalid},                             // only masked flags: underflow, inexact
    {0x1900, kTrapInvalid},                             // no flag at all
};

TEST(RunErrors, TrapNamedByUnmaskedFlagsWithPrecedence) {
  for (const TrapCase& c : kTrapCases) {
    SCOPED_TRACE(c.mxcsr);
    EXPECT_EQ(trap_from_mxcsr(c.mxcsr), c.trap);
  }
}

TEST(RunErrors, TrapsHaveTheirClassAndMessage) {
  EXPECT_STREQ(name_trap(kTrapInvalid).class_name, "EInvalidOp");
  EXPECT_STREQ(name_trap(kTrapInvalid).message, "Invalid floating point operation");
  EXPECT_STREQ(name_trap(kTrapOverflow).class_name, "EOverflow");
  EXPECT_STREQ(name_trap(kTrapOverflow).message, "Floating point overflow");
  EXPECT_STREQ(name_trap(kTrapZeroDivide).class_name, "EZeroDivide");
  EXPECT_STREQ(name_trap(kTrapZeroDivide).message, "Floating point division by zero");
}

}  // namespace
