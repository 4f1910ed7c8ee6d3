// Files named on the command line, opened for reading.
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "arguments.h"

namespace molvard {

namespace {

// Opens a named input, or reads it whole, and reports failures to open or read as a UsageError
// through cannot_read, which does not return. read_whole_file uses open_input except for the name
// -, which is standard input.
[[noreturn]] void cannot_read(const std::string& name, const std::string& why) {
  throw UsageError("cannot read " + in_quotes(name) + ": " + why);
}

}  // namespace

std::FILE* open_input(const std::string& name) {
  std::error_code ec;
  // With an error_code, status does not throw. A failure other than a missing file passes both
  // tests below, and fopen then gives the reason.
  const std::filesystem::file_status st = std::filesystem::status(name, ec);
  if (st.type() == std::filesystem::file_type::not_found) cannot_read(name, "no such file");
  if (st.type() == std::filesystem::file_type::directory) cannot_read(name, "it is a directory");
  errno = 0;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) cannot_read(name, errno != 0 ? std::strerror(errno) : "cannot open it");
  return f;
}

std::string read_whole_file(const std::string& name) {
  std::FILE* f = name == "-" ? stdin : open_input(name);
  // Closes the file also when an exception leaves the function; standard input was not opened
  // here, so its closer does nothing.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(
      f, name == "-" ? +[](std::FILE*) { return 0; } : std::fclose);
  std::string text;
  char block[65536];
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, f);
    text.append(block, n);
    if (n < sizeof block) break;
  }
  if (std::ferror(f)) cannot_read(name, std::strerror(errno != 0 ? errno : EIO));
  return text;
}

}  // namespace molvard
