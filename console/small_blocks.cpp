// The program's operator new and delete: small blocks from free lists.
//
// Every position makes one tile path, a new string that is dropped at the
// next position. Blocks of up to 128 bytes come from a static area split in
// one region per size class (16, 32, ..., 128 bytes); a dropped block goes on
// the free list of its class, and the next request of that class takes it
// back: a few instructions where the C library's allocator takes about a
// hundred. Larger blocks, and small ones once their region is used up, come
// from malloc. The program has one thread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t GRAIN = 16;
constexpr std::size_t CLASSES = 8;
constexpr std::size_t REGION = 4096;

alignas(GRAIN) unsigned char area[CLASSES * REGION];
// Blocks of each class handed out so far from its region, and the blocks
// given back, each holding the next one's address.
std::size_t handed_out[CLASSES];
void* free_list[CLASSES];

// Size class 0..CLASSES-1 of a request, or CLASSES and more when too big
// (or zero bytes, which wraps around).
std::size_t size_class(std::size_t size) { return (size - 1) / GRAIN; }

bool in_area(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto base = reinterpret_cast<std::uintptr_t>(area);
  return a - base < sizeof area;
}

void* from_system(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  const std::size_t c = size_class(size);
  if (c >= CLASSES) return from_system(size);
  if (void* p = free_list[c]) {
    free_list[c] = *static_cast<void**>(p);
    return p;
  }
  const std::size_t block = (c + 1) * GRAIN;
  if ((handed_out[c] + 1) * block > REGION) return from_system(size);
  return area + c * REGION + handed_out[c]++ * block;
}

void operator delete(void* p) noexcept {
  if (!in_area(p)) {
    std::free(p);
    return;
  }
  const auto c = static_cast<std::size_t>(static_cast<unsigned char*>(p) - area) / REGION;
  *static_cast<void**>(p) = free_list[c];
  free_list[c] = p;
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
