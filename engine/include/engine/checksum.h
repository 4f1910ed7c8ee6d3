// Checksums of inputs: XXH3 128 bits, written "xxh3-128:" and 32 hex digits.
#ifndef ENGINE_CHECKSUM_H
#define ENGINE_CHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {

struct ChecksumState;

// A running checksum: start, add bytes in order, then the text.
std::unique_ptr<ChecksumState, void (*)(ChecksumState*)> start_checksum();
void add_to_checksum(ChecksumState& s, std::span<const char> data);
std::string checksum_text(const ChecksumState& s);

// Size and checksum of the bytes of a file as stored (a .gz file's
// compressed bytes). Throws an io Error naming PATH.
struct FileIdentity {
  std::uint64_t size;
  std::string checksum;
};
FileIdentity file_identity(const std::string& path);

}  // namespace engine

#endif
