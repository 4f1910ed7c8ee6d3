// Standard output through a big buffer; standard error for messages.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace molvard {

// Gathers results in one big buffer and hands them to standard output in blocks, while messages go
// to standard error at once. The put functions ask room for space, write there and raise used;
// room calls flush when space runs short. The first failed write sets failed for good: later
// results are dropped and flush returns false, so callers need not test each put.
void set_binary_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // The buffer of Output is the only one: standard output writes it through.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void message(std::string_view text) {
  std::string line = "molvard: ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool flush(Output& out) {
  if (out.failed) return false;
  std::size_t written = 0;
  while (written < out.used) {
    // Cleared so that an older error is not blamed on this write.
    errno = 0;
    const std::size_t n = std::fwrite(out.buffer.get() + written, 1, out.used - written, stdout);
    written += n;
    if (n == 0 || std::ferror(stdout)) {
      const int error = errno;
      out.failed = true;
      out.used = 0;
      if (error != EPIPE) {
        message(std::string("cannot write the results to standard output: ") +
                (error != 0 ? std::strerror(error) : "write error"));
      }
      return false;
    }
  }
  out.used = 0;
  return true;
}

char* room(Output& out, std::size_t n) {
  // An exact fit does not flush. With 6 bytes left and 10 asked for, the buffer is written out and
  // the text starts at its beginning.
  if (Output::BUFFER_SIZE - out.used < n) flush(out);
  // After a failed write the buffer is reused as scratch: nothing leaves it.
  if (out.failed) out.used = 0;
  return out.buffer.get() + out.used;
}

void put(Output& out, std::string_view text) {
  while (!text.empty()) {
    // Keeps to room's limit: 2500000 bytes go in as two pieces of 1048576 and one of 402848.
    const std::size_t n = std::min(text.size(), Output::BUFFER_SIZE);
    std::memcpy(room(out, n), text.data(), n);
    // Raised only after room has returned, since room may set used back to 0.
    out.used += n;
    text.remove_prefix(n);
  }
}

void put(Output& out, char c) {
  *room(out, 1) = c;
  out.used += 1;
}

void put_number(Output& out, double x) {
  // The longest shortest form of a finite double has 24 characters, as in
  // -2.2250738585072014e-308, so 32 are enough.
  char* p = room(out, 32);
  out.used += static_cast<std::size_t>(std::to_chars(p, p + 32, x).ptr - p);
}

void put_integer(Output& out, long long n) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters.
  char* p = room(out, 24);
  out.used += static_cast<std::size_t>(std::to_chars(p, p + 24, n).ptr - p);
}

void put_json_string(Output& out, std::string_view text) {
  const nlohmann::json value = std::string(text);
  put(out, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace molvard
