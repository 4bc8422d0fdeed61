/*
 * Gives a scanning thread its buffers, passes its logged hits to the shared store, and records how
 * a chunk ended. A thread must be equipped before it logs, because hand_over uses both its log and
 * its scratch space.
 */
#include "index/scan/scan_thread.h"

#include <new>

namespace locatrix {

std::size_t count_events(std::size_t counts) {
  return (counts * sizeof(std::uint32_t) + sizeof(HitEvent) - 1) / sizeof(HitEvent);
}

bool equip(ScanThread& thread) {
  const SharedScan& shared = *thread.shared;
  try {
    thread.log = std::make_unique_for_overwrite<HitEvent[]>(shared.log_events);
    thread.scratch = std::make_unique_for_overwrite<HitEvent[]>(shared.log_events +
                                                                count_events(shared.sort_counts));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return equip_feed(thread.feed, shared.rules.feed, shared.feed_sizes);
}

bool hand_over(ScanThread& thread, std::uint32_t chunk, std::uint32_t sequence, std::size_t count) {
  const SharedScan& shared = *thread.shared;
  // The counts stand right behind the scratch events that add_run works in, in the room that equip
  // added.
  auto* const counts = reinterpret_cast<std::uint32_t*>(thread.scratch.get() + shared.log_events);
  return add_run(*shared.store, chunk, sequence, thread.log.get(), count, thread.scratch.get(),
                 {counts, shared.sort_counts});
}

bool hand_over_rest(HitLog& log) {
  return log.logged == 0 || hand_over(*log.thread, log.chunk, log.sequence, log.logged);
}

void end_chunk(SharedScan& shared, std::size_t chunk, std::uint64_t numbers, int read_error,
               bool early) {
  shared.numbers[chunk] = numbers;
  shared.read_errors[chunk] = read_error;
  if (!early) return;
  std::size_t first = shared.first_early.load();
  // A failed exchange reloads `first`, so the loop ends when this chunk is stored or one no later
  // already stands there: the earliest wins in whatever order threads finish.
  while (chunk < first && !shared.first_early.compare_exchange_weak(first, chunk)) {
  }
}

}  // namespace locatrix
