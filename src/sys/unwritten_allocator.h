// An allocator for arrays that are sized first and written after, by parts
// on several threads: resize(n) and vector(n) leave the new elements of a
// trivially default-constructible type unwritten (they are default-
// initialised), so that no thread clears the whole array before the
// threads fill it, and each page is first touched by the thread that
// writes it. Every element must be written before it is read.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace locatrix {

template <class T>
struct UnwrittenAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };

  UnwrittenAllocator() = default;
  template <class U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}

  // Default-initialises *p: nothing is written for a trivial type.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const UnwrittenAllocator<T>&, const UnwrittenAllocator<U>&) noexcept {
  return true;
}

}  // namespace locatrix
