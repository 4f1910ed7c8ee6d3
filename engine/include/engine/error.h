// Errors of the engine: one exception type whose kind says how the program
// ends, and whose text is ready for "molvard: " in front. Every failure of
// the engine is one of these; each face maps the kinds in one place
// (molvard: exit statuses; Python: exception classes).
#ifndef ENGINE_ERROR_H
#define ENGINE_ERROR_H

#include <stdexcept>
#include <string>

namespace engine {

enum class ErrorKind {
  usage,     // the command line asks for something that cannot be (a column not in the header)
  data,      // a malformed row or input: "FILE:LINE: what"
  io,        // a read or write failed: the file and the system's reason
  refused,   // the store holds another catalogue, or is no store
  store,     // a store that is missing, incomplete or damaged
  internal,  // a fault of the program itself: a call against its own rules
};

// error_number: the system's error (errno) behind it, 0 when none.
struct Error : std::runtime_error {
  ErrorKind kind;
  int error_number = 0;
  Error(ErrorKind k, const std::string& text, int e = 0)
      : std::runtime_error(text), kind(k), error_number(e) {}
};

// "'TEXT'", for messages.
std::string quoted(const std::string& text);

// Throws an io Error: "cannot WHAT 'PATH': REASON" (REASON from errno).
[[noreturn]] void throw_io(const std::string& what, const std::string& path, int error_number);

}  // namespace engine

#endif
