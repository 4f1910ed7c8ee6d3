// Memory for arrays of hundreds of megabytes that are written once, front
// to back: on systems that have them, in huge pages, so that filling the
// array is not a page fault every four kilobytes.
#ifndef MOLVARD_PYTHON_LARGE_BUFFER_H
#define MOLVARD_PYTHON_LARGE_BUFFER_H

#include <cstddef>

namespace molvard_python {

// BYTES of memory, to be freed with std::free (and grown with std::realloc);
// nullptr when there is not enough.
void* allocate_large(std::size_t bytes);

}  // namespace molvard_python

#endif
