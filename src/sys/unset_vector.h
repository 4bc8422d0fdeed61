// A vector whose new elements are left unset (default-initialised, so a
// trivial type holds no value until written): for large arrays whose every
// element is written before it is read, so that sizing one costs no serial
// zero fill, and the threads that write it touch its pages first. Its
// allocations go through operator new as any vector's do.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace locatrix {

template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UnsetVector = std::vector<T, UnsetAllocator<T>>;

}  // namespace locatrix
