// Large blocks on Linux: aligned to a huge page and marked for
// transparent huge pages (big_blocks.h).
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "big_blocks.h"

namespace engine::xmatch {

char* big_block() {
  void* p = std::aligned_alloc(BIG_BLOCK, BIG_BLOCK);
  if (p == nullptr) throw std::bad_alloc();
  // Only a hint: without huge pages the block works the same.
  madvise(p, BIG_BLOCK, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

void free_big_block(char* block) { std::free(block); }

}  // namespace engine::xmatch
