// Reading a catalogue's bytes: plain, gzip through zlib, standard input.
#include "engine/input.h"

#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "engine/checksum.h"
#include "engine/error.h"
#include "os.h"

namespace engine {

struct InputStream {
  std::string name;
  int fd = -1;
  bool gzip = false;
  bool at_end = false;
  z_stream z{};
  bool z_ready = false;
  std::vector<char> raw;  // compressed bytes not yet inflated
  std::uint64_t raw_size = 0;
  std::uint64_t members = 0;       // gzip members read to their end
  std::uint64_t member_start = 0;  // the byte of the file where the current one starts
  std::unique_ptr<ChecksumState, void (*)(ChecksumState*)> checksum = start_checksum();
};

namespace {

void close_input(InputStream* in) {
  if (in->z_ready) inflateEnd(&in->z);
  if (in->fd > 0) os::close_file(in->fd);
  delete in;
}

// One read of the file itself, counted and checksummed.
std::size_t read_raw(InputStream& in, char* to, std::size_t n) {
  const long got = os::read_some(in.fd, to, n);
  if (got < 0) throw_io("read", in.name, errno);
  add_to_checksum(*in.checksum, {to, static_cast<std::size_t>(got)});
  in.raw_size += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

[[noreturn]] void bad_gzip(const InputStream& in, const char* what) {
  throw Error(ErrorKind::data, in.name + ": " + what);
}

// Bytes that are not the start of gzip data: the whole file, or what
// follows its last gzip member.
[[noreturn]] void not_gzip(const InputStream& in) {
  if (in.members == 0) {
    bad_gzip(in,
             "not gzip data (it does not start as a gzip file does), though its name ends in "
             ".gz; give it a name without .gz if it is plain text");
  }
  const std::int64_t size = os::size_of(in.fd);
  std::string text = "bytes after the end of its gzip data";
  if (size > 0 && static_cast<std::uint64_t>(size) > in.member_start) {
    text = std::to_string(static_cast<std::uint64_t>(size) - in.member_start) + " " + text;
  }
  text += ", from byte ";
  text += std::to_string(in.member_start + 1);
  text += " (a damaged or appended-to .gz file); nothing was read from them";
  bad_gzip(in, text.c_str());
}

std::size_t read_gzip(InputStream& in, char* to, std::size_t n) {
  z_stream& z = in.z;
  z.next_out = reinterpret_cast<Bytef*>(to);
  z.avail_out = static_cast<uInt>(n);
  while (z.avail_out == n) {
    if (z.avail_in == 0) {
      if (in.at_end) {
        if (z.total_in == 0 && in.raw_size == 0) return 0;  // an empty file: no content
        bad_gzip(in, "the gzip stream ends before its end (a truncated .gz file)");
      }
      const std::size_t got = read_raw(in, in.raw.data(), in.raw.size());
      if (got == 0) {
        in.at_end = true;
        continue;
      }
      z.next_in = reinterpret_cast<Bytef*>(in.raw.data());
      z.avail_in = static_cast<uInt>(got);
    }
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      // Another member may follow; after the last, the content ends.
      const std::size_t produced = n - z.avail_out;
      if (z.avail_in == 0) {
        const std::size_t got = read_raw(in, in.raw.data(), in.raw.size());
        if (got == 0) {
          in.at_end = true;
          inflateEnd(&z);
          in.z_ready = false;
          return produced;
        }
        z.next_in = reinterpret_cast<Bytef*>(in.raw.data());
        z.avail_in = static_cast<uInt>(got);
      }
      inflateReset(&z);
      ++in.members;
      in.member_start = in.raw_size - z.avail_in;
      if (produced > 0) return produced;
      continue;
    }
    if (r == Z_DATA_ERROR && z.total_out == 0 && z.total_in < 10) not_gzip(in);
    if (r != Z_OK && r != Z_BUF_ERROR) bad_gzip(in, z.msg != nullptr ? z.msg : "bad gzip data");
    if (r == Z_BUF_ERROR && z.avail_in != 0) bad_gzip(in, "bad gzip data");
  }
  return n - z.avail_out;
}

}  // namespace

bool is_gzip_name(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

std::unique_ptr<InputStream, void (*)(InputStream*)> open_input(const std::string& name) {
  std::unique_ptr<InputStream, void (*)(InputStream*)> in(new InputStream, close_input);
  in->name = name;
  if (name == "-") {
    in->fd = os::standard_input();
    return in;
  }
  in->fd = os::open_read(name);
  if (in->fd < 0) throw_io("open", name, errno);
  if (is_gzip_name(name)) {
    in->gzip = true;
    in->raw.resize(std::size_t{1} << 18);
    if (inflateInit2(&in->z, 15 + 32) != Z_OK) bad_gzip(*in, "zlib cannot start");
    in->z_ready = true;
  }
  return in;
}

std::size_t read_input(InputStream& in, std::span<char> to) {
  if (to.empty()) return 0;
  if (in.gzip) {
    if (!in.z_ready) return 0;
    return read_gzip(in, to.data(), to.size());
  }
  if (in.at_end) return 0;
  const std::size_t got = read_raw(in, to.data(), to.size());
  if (got == 0) in.at_end = true;
  return got;
}

namespace {

// The rest of read_whole_file, from the file opened as FD.
void read_opened_file(int fd, const std::string& path, std::string& out);

}  // namespace

bool read_whole_file(const std::string& path, std::string& out) {
  const int fd = os::open_read(path);
  if (fd < 0) {
    out.clear();
    if (errno == ENOENT) return false;
    throw_io("open", path, errno);
  }
  read_opened_file(fd, path, out);
  return true;
}

void read_file_in_pieces(const std::string& path, std::size_t piece,
                         const std::function<void(const char* data, std::size_t size)>& pieces) {
  const int fd = os::open_read(path);
  if (fd < 0) throw_io("open", path, errno);
  std::vector<char> buffer(piece);
  for (;;) {
    const long got = os::read_some(fd, buffer.data(), buffer.size());
    if (got < 0) {
      const int e = errno;
      os::close_file(fd);
      throw_io("read", path, e);
    }
    if (got == 0) break;
    try {
      pieces(buffer.data(), static_cast<std::size_t>(got));
    } catch (...) {
      os::close_file(fd);
      throw;
    }
  }
  os::close_file(fd);
}

bool read_whole_regular_file(const std::string& path, std::string& out, bool& not_regular) {
  const int fd = os::open_read_regular(path, not_regular);
  if (fd < 0) {
    out.clear();
    if (not_regular || errno == ENOENT) return false;
    throw_io("open", path, errno);
  }
  read_opened_file(fd, path, out);
  return true;
}

namespace {

void read_opened_file(int fd, const std::string& path, std::string& out) {
  // The size the file has now; a file that grows meanwhile is read to its
  // end all the same. Once the size has been read and the read gave less
  // than asked, the file ended there: no read more is made to be told so.
  // (A read may give less than asked before the end too: the system's cap
  // on one call, some 2 GiB.)
  const std::int64_t size = os::size_of(fd);
  out.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : std::size_t{1} << 16);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2);
    const long got = os::read_some(fd, out.data() + have, out.size() - have);
    if (got < 0) {
      const int e = errno;
      os::close_file(fd);
      throw_io("read", path, e);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    if (size > 0 && have == static_cast<std::size_t>(size)) break;
  }
  os::close_file(fd);
  out.resize(have);
}

}  // namespace

void check_distinct_inputs(const std::vector<std::string>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t j = i + 1; j < inputs.size(); ++j) {
      if (inputs[i] == "-" || inputs[j] == "-") continue;
      std::error_code e;
      if (inputs[i] == inputs[j] || std::filesystem::equivalent(inputs[i], inputs[j], e)) {
        throw Error(ErrorKind::usage,
                    "inputs " + std::to_string(i + 1) + " " + quoted(inputs[i]) + " and " +
                        std::to_string(j + 1) + " " + quoted(inputs[j]) +
                        " are the same file: its rows would be stored twice; give it once");
      }
    }
  }
}

std::uint64_t input_raw_size(const InputStream& in) { return in.raw_size; }

std::string input_raw_checksum(const InputStream& in) { return checksum_text(*in.checksum); }

}  // namespace engine
