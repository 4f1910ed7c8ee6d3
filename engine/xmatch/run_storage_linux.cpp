// Storage of run files given back on Linux: holes punched (run_storage.h).
#include <fcntl.h>

#include <cstdio>

#include "run_storage.h"

namespace engine::xmatch {

bool give_back_storage(std::FILE* file, std::uint64_t offset, std::uint64_t n) {
  return ::fallocate(::fileno(file), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                     static_cast<off_t>(offset), static_cast<off_t>(n)) == 0;
}

}  // namespace engine::xmatch
