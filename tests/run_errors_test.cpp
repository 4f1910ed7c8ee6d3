// System error codes to I/O error codes, trap naming, and report texts.
#include "console/run_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Mapping {
  std::uint32_t system, io;
};

// clang-format off
constexpr Mapping MAPPINGS[] = {
    {0, 0}, {2, 2}, {5, 5}, {6, 6}, {18, 18},  // below 19: unchanged
    {19, 150}, {21, 152}, {31, 162},           // 19 to 31: plus 131
    {32, 5},                                   // sharing violation: access denied
    {33, 33}, {87, 87},
    {109, 109},                                // broken pipe, on a write
    {111, 111},
    {112, 101},                                // disk full
    {113, 113}, {144, 144},
    {145, 5}, {183, 5},                        // directory not empty, already exists
    {206, 3},                                  // name too long: invalid filename
    {207, 207}, {232, 232}, {1450, 1450},      // others unchanged
};
// clang-format on

TEST(RunErrors, SystemCodesToIoCodes) {
  for (const Mapping& m : MAPPINGS) EXPECT_EQ(io_error_from_system(m.system), m.io) << m.system;
}

struct Named {
  std::uint32_t code;
  const char* message;
};

// clang-format off
constexpr Named IO_MESSAGES[] = {
    {2, "File not found"},          {3, "Invalid filename"},
    {4, "Too many open files"},     {5, "Access denied"},
    {6, "Invalid file handle"},     {15, "Invalid drive specified"},
    {100, "Read past end of file"}, {101, "Disk Full"},
    {102, "File not assigned"},     {103, "File not open"},
    {104, "File not open for input"}, {105, "File not open for output"},
    {106, "Invalid input"},
    {1, "Unknown Run-Time error : 001"},     // zero-padded to three digits
    {87, "Unknown Run-Time error : 087"},
    {162, "Unknown Run-Time error : 162"},
    {207, "Unknown Run-Time error : 207"},   // an I/O error keeps its class
    {232, "Unknown Run-Time error : 232"},
    {1450, "Unknown Run-Time error : 1450"}, // never cut
    {4294967295u, "Unknown Run-Time error : 4294967295"},
};
// clang-format on

TEST(RunErrors, IoErrorNames) {
  for (const Named& n : IO_MESSAGES) {
    char buffer[MESSAGE_BUFFER_SIZE];
    const ErrorName name = name_io_error(n.code, buffer);
    EXPECT_STREQ(name.class_name, "EInOutError") << n.code;
    EXPECT_STREQ(name.message, n.message) << n.code;
  }
}

TEST(RunErrors, TrapNames) {
  EXPECT_EQ(
      std::string(name_trap(TRAP_INVALID).class_name) + ": " + name_trap(TRAP_INVALID).message,
      "EInvalidOp: Invalid floating point operation");
  EXPECT_EQ(
      std::string(name_trap(TRAP_OVERFLOW).class_name) + ": " + name_trap(TRAP_OVERFLOW).message,
      "EOverflow: Floating point overflow");
  EXPECT_EQ(std::string(name_trap(TRAP_ZERO_DIVIDE).class_name) + ": " +
                name_trap(TRAP_ZERO_DIVIDE).message,
            "EZeroDivide: Floating point division by zero");
}

TEST(RunErrors, TrapFromMxcsrFlags) {
  // clang-format off
  struct { std::uint32_t mxcsr, trap; const char* what; } cases[] = {
      {0x1900 | 0x01, TRAP_INVALID,    "invalid"},
      {0x1900 | 0x04, TRAP_ZERO_DIVIDE, "division by zero"},
      {0x1900 | 0x08, TRAP_OVERFLOW,   "overflow"},
      {0x1900 | 0x28, TRAP_OVERFLOW,   "overflow with inexact (masked) beside it"},
      {0x1900 | 0x0D, TRAP_INVALID,    "all three: invalid first"},
      {0x1900 | 0x0C, TRAP_ZERO_DIVIDE, "division by zero before overflow"},
      {0x1F80 | 0x08, TRAP_INVALID,    "a masked flag names nothing"},
      {0x1900,        TRAP_INVALID,    "no flag at all"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(trap_from_mxcsr(c.mxcsr), c.trap) << c.what;
}

}  // namespace
