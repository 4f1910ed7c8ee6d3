// Checksums of inputs, through xxHash.
#define XXH_INLINE_ALL
#include "engine/checksum.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/error.h"
#include "os.h"

namespace engine {

struct ChecksumState {
  XXH3_state_t state;
};

std::unique_ptr<ChecksumState, void (*)(ChecksumState*)> start_checksum() {
  std::unique_ptr<ChecksumState, void (*)(ChecksumState*)> s(new ChecksumState,
                                                             [](ChecksumState* p) { delete p; });
  XXH3_128bits_reset(&s->state);
  return s;
}

void add_to_checksum(ChecksumState& s, std::span<const char> data) {
  XXH3_128bits_update(&s.state, data.data(), data.size());
}

std::string checksum_text(const ChecksumState& s) {
  const XXH128_hash_t h = XXH3_128bits_digest(&s.state);
  char text[64];
  std::snprintf(text, sizeof text, "xxh3-128:%016llx%016llx",
                static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return text;
}

FileIdentity file_identity(const std::string& path) {
  const int fd = os::open_read(path);
  if (fd < 0) throw_io("open", path, errno);
  auto s = start_checksum();
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t size = 0;
  for (;;) {
    const long got = os::read_some(fd, buffer.data(), buffer.size());
    if (got < 0) {
      const int e = errno;
      os::close_file(fd);
      throw_io("read", path, e);
    }
    if (got == 0) break;
    add_to_checksum(*s, {buffer.data(), static_cast<std::size_t>(got)});
    size += static_cast<std::uint64_t>(got);
  }
  os::close_file(fd);
  return FileIdentity{size, checksum_text(*s)};
}

}  // namespace engine
