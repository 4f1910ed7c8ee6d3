// Files that appear whole or not at all.
#include "file_moves.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

#include "engine/error.h"
#include "os.h"

namespace engine {

std::string temporary_beside(const std::string& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream s;
  s << path << ".tmp-" << std::hex << random();
  return s.str();
}

void make_directories(const std::string& path) {
  std::error_code e;
  std::filesystem::create_directories(path, e);
  if (e)
    throw Error(ErrorKind::io, "cannot make the directory " + quoted(path) + ": " + e.message());
}

void rename_or_throw(const std::string& from, const std::string& to) {
  std::error_code e;
  std::filesystem::rename(from, to, e);
  if (e)
    throw Error(ErrorKind::io,
                "cannot rename " + quoted(from) + " to " + quoted(to) + ": " + e.message());
}

void write_through(const std::string& temp, const std::string& path, std::string_view text,
                   bool durable) {
  const int fd = os::create_file(temp);
  if (fd < 0) throw_io("create", temp, errno);
  if (!os::write_all(fd, text.data(), text.size()) || (durable && !os::sync_file(fd))) {
    const int e = errno;
    os::close_file(fd);
    throw_io("write", temp, e);
  }
  if (!os::close_file(fd)) throw_io("write", temp, errno);
  rename_or_throw(temp, path);
}

void write_file_atomically(const std::string& path, const std::string& text) {
  write_through(path + ".tmp", path, text, true);
}

void write_file_atomically(const std::string& path, const TextProducer& produce) {
  const std::string temp = path + ".tmp";
  const int fd = os::create_file(temp);
  if (fd < 0) throw_io("create", temp, errno);
  constexpr std::size_t FLUSH = std::size_t{1} << 18;
  std::string pending;
  auto fail = [&] {
    const int e = errno;
    os::close_file(fd);
    throw_io("write", temp, e);
  };
  auto flush = [&] {
    if (!os::write_all(fd, pending.data(), pending.size())) fail();
    pending.clear();
  };
  try {
    produce([&](std::string_view text) {
      pending.append(text);
      if (pending.size() >= FLUSH) flush();
    });
  } catch (...) {
    os::close_file(fd);
    throw;
  }
  flush();
  if (!os::sync_file(fd)) fail();
  if (!os::close_file(fd)) throw_io("write", temp, errno);
  rename_or_throw(temp, path);
}

void write_text_atomically(const std::string& path, const std::string& text) {
  write_through(temporary_beside(path), path, text, false);
}

}  // namespace engine
