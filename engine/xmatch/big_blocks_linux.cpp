// Large blocks on Linux: aligned to a huge page and marked for
// transparent huge pages (big_blocks.h).
#include <sys/mman.h>

#include <cstdint>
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

void prefer_huge_pages(void* p, std::size_t n) {
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + BIG_BLOCK - 1) / BIG_BLOCK * BIG_BLOCK;
  const std::uintptr_t last = (begin + n) / BIG_BLOCK * BIG_BLOCK;
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace engine::xmatch
