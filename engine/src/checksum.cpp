// Checksums of inputs, through xxHash.
#define XXH_INLINE_ALL
#include "engine/checksum.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"
#include "os.h"

namespace engine {

// Hashes bytes with the 128-bit XXH3 function as they arrive in pieces. start_checksum gives a
// state already reset, add_to_checksum feeds it piece by piece, and checksum_text writes the
// digest as text; file_identity runs these steps over one file.
struct ChecksumState {
  XXH3_state_t state;
};

std::unique_ptr<ChecksumState, void (*)(ChecksumState*)> start_checksum() {
  // The deleter is compiled here, where ChecksumState is complete, so a holder of the pointer can
  // destroy it without the definition.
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
  auto s = start_checksum();
  std::uint64_t size = 0;
  read_file_in_pieces(path, std::size_t{1} << 20, [&](const char* data, std::size_t n) {
    // The size is summed from the same pieces that are hashed, so both describe one read.
    add_to_checksum(*s, {data, n});
    size += n;
  });
  return FileIdentity{size, checksum_text(*s)};
}

}  // namespace engine
