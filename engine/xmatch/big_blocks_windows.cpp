// Large blocks on Windows: plain allocations (big_blocks.h).
#include "big_blocks.h"

namespace engine::xmatch {

char* big_block() { return new char[BIG_BLOCK]; }

void free_big_block(char* block) { delete[] block; }

void prefer_huge_pages(void*, std::size_t) {}

}  // namespace engine::xmatch
