// A byte buffer that grows without writing zeros first: its bytes are
// always written before they are read.
#ifndef ENGINE_BYTES_H
#define ENGINE_BYTES_H

#include <memory>
#include <vector>

namespace engine {

// An allocator whose value-construction leaves a char as it is.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

using Bytes = std::vector<char, UninitializedAllocator<char>>;

}  // namespace engine

#endif
