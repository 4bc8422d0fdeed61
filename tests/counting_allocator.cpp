/*
 * Replaces the global operator new and delete for the whole binary. Each block carries a small
 * header in front of the pointer handed out, and delete steps back to it to learn the size and
 * whether the block was counted. While counting is on, new first numbers the allocation and may
 * fail it, then adds its size to the live bytes and raises the peak. The counters are relaxed
 * atomics shared by all threads.
 */
#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// operator new keeps, in front of each block, its size and whether it was
// allocated while counting. Out of line, or the optimizer sees free() meet
// operator new and warns.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> failing_from{0};
std::atomic<bool> failing_persistent{false};

// Whether the allocation counted now must fail.
bool fails_now() {
  // Failed allocations are numbered too. With `failing_from` at 3, the third fails alone, or the
  // third and all later ones if persistent.
  const std::size_t nth = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::size_t from = failing_from.load(std::memory_order_relaxed);
  if (from == 0) return false;
  return nth == from || (nth > from && failing_persistent.load(std::memory_order_relaxed));
}
// Stepping by the largest basic alignment keeps the pointer handed out as well aligned as the one
// from malloc.
constexpr std::size_t HEADER = alignof(std::max_align_t);
static_assert(HEADER >= 2 * sizeof(std::size_t));
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed) && fails_now()) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
  if (block == nullptr) throw std::bad_alloc();
  const bool counted = counting.load(std::memory_order_relaxed);
  const std::size_t header[2] = {size, counted ? 1u : 0u};
  std::memcpy(block, header, sizeof header);
  if (counted) {
    const std::size_t live = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends once this thread has stored its value or
    // another has stored one at least as high.
    while (live > peak &&
           !peak_bytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  }
  return block + HEADER;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - HEADER;
  std::size_t header[2];
  std::memcpy(header, block, sizeof header);
  // The flag in the header decides, not the present state of counting.
  if (header[1] != 0) live_bytes.fetch_sub(header[0], std::memory_order_relaxed);
  std::free(block);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The nothrow forms too, or a sanitizer's own would allocate what the one
// above frees.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}

namespace locatrix::testing {

void start_counting() {
  live_bytes.store(0, std::memory_order_relaxed);
  peak_bytes.store(0, std::memory_order_relaxed);
  allocations.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
}

std::size_t stop_counting() {
  counting.store(false, std::memory_order_relaxed);
  return peak_bytes.load(std::memory_order_relaxed);
}

std::size_t counted_allocations() { return allocations.load(std::memory_order_relaxed); }

void fail_allocation(std::size_t nth, bool persistent) {
  failing_persistent.store(persistent, std::memory_order_relaxed);
  failing_from.store(nth, std::memory_order_relaxed);
}

}  // namespace locatrix::testing
