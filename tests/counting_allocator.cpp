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
constexpr std::size_t HEADER = alignof(std::max_align_t);
static_assert(HEADER >= 2 * sizeof(std::size_t));
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
  if (block == nullptr) throw std::bad_alloc();
  const bool counted = counting.load(std::memory_order_relaxed);
  const std::size_t header[2] = {size, counted ? 1u : 0u};
  std::memcpy(block, header, sizeof header);
  if (counted) {
    const std::size_t live = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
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
  if (header[1] != 0) live_bytes.fetch_sub(header[0], std::memory_order_relaxed);
  std::free(block);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace locatrix::testing {

void start_counting() {
  live_bytes.store(0, std::memory_order_relaxed);
  peak_bytes.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
}

std::size_t stop_counting() {
  counting.store(false, std::memory_order_relaxed);
  return peak_bytes.load(std::memory_order_relaxed);
}

}  // namespace locatrix::testing
