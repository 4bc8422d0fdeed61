// The memory budget of an index run, fitted to the limits of the process.
//
// RLIMIT_AS bounds the whole address space, RLIMIT_DATA the heap and the
// private mappings. When either leaves less room than twice the budget,
// the budget shrinks to half the room left under the tighter one; the other
// half is for what the budget does not count: the allocator's overhead, a
// list that grows by doubling while its old storage is still held, the
// file buffers, the pages the program and its libraries still map in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace locatrix {

// One limit of the process and what it counts now, in bytes; `limit` is
// SIZE_MAX when there is none.
struct MemoryLimit {
  std::size_t limit = SIZE_MAX;
  std::size_t used = 0;
};

// `budget`, or half the room the tightest of `limits` leaves when that is
// less. Example: 64 MiB under a limit of 60 MiB with 10 MiB used gives
// 25 MiB; a limit already reached gives 0 (a batch of single words).
std::size_t budget_within(std::size_t budget, std::span<const MemoryLimit> limits);

// `budget` fitted to this process's RLIMIT_AS and RLIMIT_DATA and to what
// /proc/self/statm says it uses; a limit whose use cannot be read counts
// as fully free.
std::size_t fit_memory_budget(std::size_t budget);

}  // namespace locatrix
