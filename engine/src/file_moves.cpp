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

// Every text writer here ends in write_produced, which creates the temporary file, gathers the
// pieces, syncs if asked, closes and only then renames, so a failure before the rename leaves the
// target as it was. The writers differ in the temporary name and in whether they sync. An
// exception from the producer passes on to the caller once the descriptor is closed.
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

namespace {

// The pieces PRODUCE gives into TEMP, made durable first when DURABLE, then
// TEMP renamed to PATH. Pieces are gathered up to FLUSH bytes; a larger
// one is written as it is.
void write_produced(const std::string& temp, const std::string& path, const TextProducer& produce,
                    bool durable) {
  const int fd = os::create_file(temp);
  if (fd < 0) throw_io("create", temp, errno);
  bool open = true;
  // errno is saved before close_file can change it, and open is cleared because this throw reaches
  // the catch below, which would otherwise close the descriptor again.
  auto write = [&](std::string_view text) {
    if (os::write_all(fd, text.data(), text.size())) return;
    const int e = errno;
    os::close_file(fd);
    open = false;
    throw_io("write", temp, e);
  };
  constexpr std::size_t FLUSH = std::size_t{1} << 18;
  std::string pending;
  try {
    // With 200000 bytes pending, a piece of 100000 would pass FLUSH (262144), so the pending bytes
    // go out and the piece starts the next batch; a piece of 300000 is written straight after
    // them. Pending goes first to keep the order.
    produce([&](std::string_view text) {
      if (pending.size() + text.size() < FLUSH) {
        pending.append(text);
        return;
      }
      write(pending);
      pending.clear();
      if (text.size() < FLUSH)
        pending.append(text);
      else
        write(text);
    });
    write(pending);
    if (durable && !os::sync_file(fd)) {
      const int e = errno;
      os::close_file(fd);
      open = false;
      throw_io("write", temp, e);
    }
  } catch (...) {
    if (open) os::close_file(fd);
    throw;
  }
  // Checked before the rename, as a close can still report a failed write.
  if (!os::close_file(fd)) throw_io("write", temp, errno);
  rename_or_throw(temp, path);
}

}  // namespace

void write_through(const std::string& temp, const std::string& path, std::string_view text,
                   bool durable) {
  write_produced(
      temp, path, [&](const auto& put) { put(text); }, durable);
}

void write_file_atomically(const std::string& path, const std::string& text) {
  write_through(path + ".tmp", path, text, true);
}

void write_file_atomically(const std::string& path, const TextProducer& produce) {
  write_produced(path + ".tmp", path, produce, true);
}

void write_text_atomically(const std::string& path, const std::string& text) {
  write_through(temporary_beside(path), path, text, false);
}

}  // namespace engine
