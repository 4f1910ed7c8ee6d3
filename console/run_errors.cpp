// Error codes and their names.
#include "run_errors.h"

// Turns system error codes and floating-point traps into the program's own codes, and finds the
// class and message that name such a code. System codes 19 to 31 land on 150 to 162, so 21 becomes
// 152. A code does not say which kind it is: 205 given to name_io_error gets the unknown message,
// so the caller must pick the naming function that matches.
std::uint32_t io_error_from_system(std::uint32_t e) {
  if (e < 19) return e;
  if (e <= 31) return e + 131;
  switch (e) {
    case 32:
      return 5;
    case 112:
      return 101;
    case 145:
    case 183:
      return 5;
    case 206:
      return 3;
    default:
      return e;
  }
}

std::uint32_t trap_code(platform::FpTrap trap) {
  switch (trap) {
    case platform::FpTrap::overflow:
      return TRAP_OVERFLOW;
    case platform::FpTrap::zero_divide:
      return TRAP_ZERO_DIVIDE;
    default:
      return TRAP_INVALID;
  }
}

std::uint32_t trap_from_mxcsr(std::uint32_t mxcsr) {
  return trap_code(platform::trap_from_mxcsr(mxcsr));
}

namespace {

struct IoMessage {
  std::uint32_t code;
  const char* message;
};

constexpr IoMessage IO_MESSAGES[] = {
    {2, "File not found"},
    {3, "Invalid filename"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid file handle"},
    {15, "Invalid drive specified"},
    {100, "Read past end of file"},
    {101, "Disk Full"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid input"},
};

constexpr char UNKNOWN[] = "Unknown Run-Time error : ";

}  // namespace

ErrorName name_io_error(std::uint32_t code, char (&buffer)[MESSAGE_BUFFER_SIZE]) {
  for (const IoMessage& m : IO_MESSAGES)
    if (m.code == code) return {"EInOutError", m.message};

  // "%3.3d": at least three digits, zero-padded.
  char digits[10];
  // Digits come out lowest first and are copied back in reverse: 7 is stored as 7, 0, 0 and reads
  // 007. Ten places hold the largest 32-bit code.
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code != 0);
  while (n < 3) digits[n++] = '0';
  std::size_t at = 0;
  // The range includes the array's terminating zero, which would end the message before its digits
  // if copied. At most 25 + 10 + 1 = 36 bytes are used.
  for (const char c : UNKNOWN)
    if (c != '\0') buffer[at++] = c;
  while (n > 0) buffer[at++] = digits[--n];
  buffer[at] = '\0';
  return {"EInOutError", buffer};
}

ErrorName name_trap(std::uint32_t code) {
  switch (code) {
    case TRAP_OVERFLOW:
      return {"EOverflow", "Floating point overflow"};
    case TRAP_ZERO_DIVIDE:
      return {"EZeroDivide", "Floating point division by zero"};
    default:
      return {"EInvalidOp", "Invalid floating point operation"};
  }
}
