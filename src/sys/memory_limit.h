// The memory budget of an index run, fitted to the limits of the process.
//
// RLIMIT_AS bounds the whole address space, RLIMIT_DATA the heap and the
// private mappings. When either leaves less room than twice the budget,
// the budget shrinks to half the room left under the tighter one; the other
// half is for what the budget does not count: the allocator's overhead, a
// list that grows by doubling while its old storage is still held, the
// file buffers, the pages the program and its libraries still map in.
//
// The allocator is held to the budget too: one arena for every thread, so
// that no thread reserves an arena's address space of its own, and the
// memory a step of the run frees given back before the next, so that the
// resident set stays near what the budget counts. The threads that extract
// a PDF's text are the exception: they get an arena each
// (allow_thread_arenas), whose address space the budget fitted after them
// sees as used.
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

// The least budget a run accepts: below it the run ends at once with the
// message of an index that could not be written, rather than taking its
// words a handful to a pass over the document.
inline constexpr std::size_t MIN_MEMORY_BUDGET = std::size_t{4} << 20;

// `budget`, or half the room the tightest of `limits` leaves when that is
// less. Example: 64 MiB under a limit of 60 MiB with 10 MiB used gives
// 25 MiB; a limit already reached gives 0 (a batch of single words).
std::size_t budget_within(std::size_t budget, std::span<const MemoryLimit> limits);

// `budget` fitted to this process's RLIMIT_AS and RLIMIT_DATA and to what
// /proc/self/statm says it uses; a limit whose use cannot be read counts
// as fully free.
std::size_t fit_memory_budget(std::size_t budget);

// Sets the allocator up as the budget expects: one arena for all threads.
// Call at the start of the program, before any thread starts.
void settle_allocator();

// Lets up to `arenas` arenas serve the threads started from now on, for
// threads that allocate all the time outside the budget (poppler's, which
// queue on a single arena's lock). Call before the first of them starts:
// the allocator fixes its limit when a thread first needs an arena.
void allow_thread_arenas(std::size_t arenas);

// Gives the pages of memory freed so far back to the system, between the
// steps of a run, so that what one step freed is not resident in the next.
void give_back_freed_memory();

}  // namespace locatrix
