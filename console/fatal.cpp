// Fatal error report.
//
//   An unhandled exception occurred at $00005555555552A4:
//   EInOutError: Invalid input
//     $00005555555552A4 line 41 of console/dialogue.cpp
//     $0000555555555130 line 9 of console/main.cpp
//     $00007FFFF7829D8A
//   (empty line)
//
// Each line ends with CR LF and goes out in one write. Only fixed buffers
// and system writes: this runs inside the trap handler.
#include "fatal.h"

#include "platform/platform.h"
#include "run_errors.h"

// A trap's trace is as long as that of any other failure.
static_assert(platform::TRAP_TRACE_SIZE == MAX_TRACE);

namespace {

// One report line under construction; a line too long is cut.
struct Line {
  char text[512];
  std::size_t len;
};

void add(Line& line, const char* s) {
  while (*s != '\0' && line.len < sizeof line.text - 2) line.text[line.len++] = *s++;
}

void add_address(Line& line, std::uintptr_t address) {
  add(line, "$");
  for (int shift = 60; shift >= 0; shift -= 4) {
    const unsigned nibble = static_cast<unsigned>((address >> shift) & 0xFu);
    const char digit[2] = {"0123456789ABCDEF"[nibble], '\0'};
    add(line, digit);
  }
}

void add_decimal(Line& line, unsigned long value) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[24];
  std::size_t at = 0;
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  add(line, text);
}

// Ends the line with CR LF and writes it; a failure to write the report
// itself is ignored, the program is ending anyway.
void emit(Line& line) {
  line.text[line.len++] = '\r';
  line.text[line.len++] = '\n';
  (void)platform::write_stream(platform::StdStream::error, line.text, line.len);
  line.len = 0;
}

// A trace line. LOOKUP is the address whose source line is shown: the
// address itself for a trapping instruction, the byte before it for a
// return address (the call).
void emit_trace_line(std::uintptr_t address, std::uintptr_t lookup) {
  Line line{};
  add(line, "  ");
  add_address(line, address);
  platform::SourceLine where{};
  if (platform::source_line(lookup, where) && where.file != nullptr && where.line > 0) {
    add(line, " line ");
    add_decimal(line, static_cast<unsigned long>(where.line));
    add(line, " of ");
    add(line, where.file);
  }
  emit(line);
}

[[noreturn]] void report(const ErrorName& name, std::uintptr_t address, bool address_is_return,
                         const std::uintptr_t* trace, std::size_t count) {
  Line line{};
  add(line, "An unhandled exception occurred at ");
  add_address(line, address);
  add(line, ":");
  emit(line);

  add(line, name.class_name);
  add(line, ": ");
  add(line, name.message);
  emit(line);

  emit_trace_line(address, address_is_return ? address - 1 : address);
  if (count > MAX_TRACE) count = MAX_TRACE;
  for (std::size_t i = 0; i < count; ++i) emit_trace_line(trace[i], trace[i] - 1);

  emit(line);

  // What standard output still holds goes out last: the pending
  // "Fichier : " of a trap inside Quembrant.
  output_flush(standard_output);
  platform::exit_process(FATAL_STATUS);
}

}  // namespace

void fatal_trap(platform::FpTrap trap, std::uintptr_t address, const std::uintptr_t* trace,
                std::size_t count) {
  report(name_trap(trap_code(trap)), address, false, trace, count);
}

void fatal_io(std::uint32_t code, std::uintptr_t address, const std::uintptr_t* trace,
              std::size_t count) {
  char buffer[MESSAGE_BUFFER_SIZE];
  report(name_io_error(code, buffer), address, true, trace, count);
}

void io_check_failed(std::uint32_t code) {
  // Detected just after the failed read or write in the caller; the trace
  // starts with the caller's own caller.
  const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uintptr_t trace[MAX_TRACE];
  const std::size_t count = platform::caller_trace(trace, MAX_TRACE, 1);
  fatal_io(code, address, trace, count);
}
