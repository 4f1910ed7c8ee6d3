// Linux: blocks of 2 MiB and more are aligned to 2 MiB and marked for
// transparent huge pages (madvise), which the kernel may or may not give.
#include <sys/mman.h>

#include <cstdlib>

#include "large_buffer.h"

namespace molvard_python {

void* allocate_large(std::size_t bytes) {
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  if (bytes < HUGE_PAGE) return std::malloc(bytes == 0 ? 1 : bytes);
  void* p = nullptr;
  if (posix_memalign(&p, HUGE_PAGE, bytes) != 0) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: no huge pages is no error
  return p;
}

}  // namespace molvard_python
