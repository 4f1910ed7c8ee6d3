// Errors of the engine.
#include "engine/error.h"

#include <cstring>

namespace engine {

// Builds error text: names go between single quotes, unescaped, and throw_io adds the system's
// message for an error number.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

void throw_io(const std::string& what, const std::string& path, int error_number) {
  throw Error(ErrorKind::io,
              "cannot " + what + " " + quoted(path) + ": " + std::strerror(error_number),
              error_number);
}

}  // namespace engine
