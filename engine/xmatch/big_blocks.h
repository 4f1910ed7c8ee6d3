// Large blocks of memory for the records held in memory, asked of the
// system so that touching them costs few page faults (huge pages where the
// system has them). One file per system: big_blocks_linux.cpp,
// big_blocks_windows.cpp. Internal to the cross-match.
#ifndef ENGINE_XMATCH_BIG_BLOCKS_H
#define ENGINE_XMATCH_BIG_BLOCKS_H

#include <cstddef>

namespace engine::xmatch {

// Size of a block, bytes.
inline constexpr std::size_t BIG_BLOCK = std::size_t{1} << 21;

// A block of BIG_BLOCK bytes; throws std::bad_alloc when there is none.
char* big_block();

// Gives back a block of big_block().
void free_big_block(char* block);

// Asks that the whole huge pages of [p, p + n), memory not yet touched, be
// given as huge pages where the system has them: far fewer page faults for
// a large array filled once. Only a hint.
void prefer_huge_pages(void* p, std::size_t n);

}  // namespace engine::xmatch

#endif
