#include "sys/memory_limit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace locatrix {
namespace {

// The soft limit `resource`, SIZE_MAX when there is none.
std::size_t soft_limit(int resource) {
  rlimit value{};
  if (::getrlimit(resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(std::min<rlim_t>(value.rlim_cur, SIZE_MAX));
}

}  // namespace

std::size_t budget_within(std::size_t budget, std::span<const MemoryLimit> limits) {
  for (const MemoryLimit& limit : limits) {
    const std::size_t room = limit.limit > limit.used ? limit.limit - limit.used : 0;
    budget = std::min(budget, room / 2);
  }
  return budget;
}

std::size_t fit_memory_budget(std::size_t budget) {
  // Address space and data (with the stack), in pages.
  unsigned long size = 0;
  unsigned long resident = 0;
  unsigned long shared = 0;
  unsigned long text = 0;
  unsigned long library = 0;
  unsigned long data = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  const bool known =
      statm != nullptr && std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared,
                                      &text, &library, &data) == 6;
  if (statm != nullptr) std::fclose(statm);
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t page_bytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const std::array<MemoryLimit, 2> limits = {
      MemoryLimit{soft_limit(RLIMIT_AS), known ? size * page_bytes : 0},
      MemoryLimit{soft_limit(RLIMIT_DATA), known ? data * page_bytes : 0},
  };
  return budget_within(budget, limits);
}

void settle_allocator() {
  // Every thread arena but the main one reserves 64 MiB of address space
  // or more, which the budget does not count; one arena costs the run no
  // time, as its threads allocate a block at a time.
  ::mallopt(M_ARENA_MAX, 1);
}

void allow_thread_arenas(std::size_t arenas) {
  const std::size_t most = static_cast<std::size_t>(std::numeric_limits<int>::max());
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<std::size_t>(arenas, 1, most)));
}

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace locatrix
