// The program's own operator new and delete (console/small_blocks.cpp),
// linked into this test program alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace {

bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// Every size a block can have, below, at and across the class limits and
// past the largest class: aligned, usable in full, apart from each other.
TEST(SmallBlocks, BlocksAreAlignedDistinctAndWholeForEverySize) {
  const std::size_t sizes[] = {
      0,    // no bytes at all: still a block of its own
      1,    // smallest class
      16,   // end of the first class
      17,   // start of the second
      44,   // a typical tile path and its terminating NUL
      128,  // largest class
      129,  // just past it: from the C library
      5000  // large
  };
  std::vector<unsigned char*> blocks;
  for (std::size_t size : sizes) {
    auto* p = static_cast<unsigned char*>(::operator new(size));
    ASSERT_TRUE(aligned16(p)) << size;
    std::memset(p, static_cast<int>(size & 0xFF), size);
    blocks.push_back(p);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t k = 0; k < sizes[i]; ++k)
      ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(sizes[i] & 0xFF)) << sizes[i];
    ::operator delete(blocks[i]);
  }
}

// A dropped block is the next one of its class: the path of one position
// takes the place of the last one's.
TEST(SmallBlocks, DroppedBlockIsTakenBackByItsClass) {
  void* first = ::operator new(40);
  ::operator delete(first, 40);
  void* other_class = ::operator new(100);
  void* again = ::operator new(33);  // same 48-byte class as 40
  EXPECT_EQ(again, first);
  EXPECT_NE(other_class, first);
  ::operator delete(again);
  ::operator delete(other_class);
}

// Far more blocks of one class than its region holds: the rest come from
// the C library, every block stays distinct and each goes back where it
// came from (a mix-up shows as a crash or a sanitizer report).
TEST(SmallBlocks, ClassRegionUsedUpFallsBackToTheLibrary) {
  std::vector<void*> blocks;
  std::set<void*> seen;
  for (int i = 0; i < 1000; ++i) {
    void* p = ::operator new(24);
    ASSERT_TRUE(seen.insert(p).second) << i;
    ASSERT_TRUE(aligned16(p));
    std::memset(p, i & 0xFF, 24);
    blocks.push_back(p);
  }
  for (void* p : blocks) ::operator delete(p);
  // Given back, the blocks serve a second round just as well.
  std::set<void*> again;
  for (int i = 0; i < 1000; ++i) {
    void* p = ::operator new(24);
    ASSERT_TRUE(again.insert(p).second) << i;
    std::memset(p, i & 0xFF, 24);
  }
  for (void* p : again) ::operator delete(p);
}

}  // namespace
