#include "index/output/entry_writer.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "index/hits/hit_join.h"
#include "index/hits/waves.h"
#include "index/output/entry_threads.h"
#include "index/output/entry_units.h"
#include "index/output/ordered_entries.h"
#include "index/output/placed_entries.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

static_assert(ENTRY_BUFFER_MIN / BLOCKS_PER_BUFFER >= STEP_ROOM);

// The blocks of a writing thread, the one it formats into included.
constexpr std::size_t THREAD_BLOCKS = ENTRY_BLOCKS * BLOCKS_PER_BUFFER;

// How many times what the blocks of all writing threads hold a batch's
// text must be for the entries to be written at offsets.
constexpr std::size_t PLACED_TEXT_PER_BLOCK_BYTE = 4;

// The windows of one thread's streamed runs, together.
constexpr std::size_t ENTRY_WINDOW_BYTES = std::size_t{64} * 1024;

// Writes unit `u` as the step it was taken in asks: in order, or, with
// the text placed at offsets, measured or placed, counted done.
bool do_unit(WriteThread& thread, std::size_t u, bool measuring) {
  SharedWrite& shared = *thread.shared;
  if (shared.index == nullptr) return write_unit(thread, u);
  const bool done = measuring ? measure_unit(thread, u) : place_unit(thread, u);
  if (done) {
    const std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.finished;
  }
  shared.changed.notify_all();
  return done;
}

// Takes the units of each step as they come, until the last is done.
void take_units(WriteThread& thread) {
  SharedWrite& shared = *thread.shared;
  try {
    for (;;) {
      std::size_t unit = 0;
      bool measuring = false;
      {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.changed.wait(guard, [&] {
          return shared.stop || shared.done || shared.next_unit < shared.ready_end;
        });
        if (shared.stop || shared.done) return;
        unit = shared.next_unit++;
        measuring = shared.measuring;
      }
      if (!do_unit(thread, unit, measuring)) return;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
  }
}

// Opens a step over units [first, end) for every thread, takes part in it
// and waits until it is done: in order, until the units are in the index;
// placed, until each is measured or placed. False when the writing ended
// first.
bool run_step(WriteThread& thread, std::size_t first, std::size_t end, bool measuring) {
  SharedWrite& shared = *thread.shared;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.measuring = measuring;
    shared.finished = 0;
    shared.next_unit = first;
    shared.ready_end = end;
  }
  shared.changed.notify_all();
  for (;;) {
    std::size_t unit = 0;
    {
      const std::lock_guard<std::mutex> guard(shared.lock);
      if (shared.stop || output_stopped(*shared.output) || shared.next_unit >= end) break;
      unit = shared.next_unit++;
    }
    if (!do_unit(thread, unit, measuring)) return false;
  }
  if (shared.index == nullptr) return wait_for_turn(*shared.output, end);
  std::unique_lock<std::mutex> guard(shared.lock);
  shared.changed.wait(guard, [&] { return shared.stop || shared.finished == end - first; });
  return !shared.stop;
}

// The calling thread's part: reads each wave in and writes its units with
// the others; with the text placed at offsets it measures them first and
// gives each its offset.
void write_waves(WriteThread& thread, const std::vector<std::size_t>& wave_ends) {
  SharedWrite& shared = *thread.shared;
  try {
    std::size_t first = 0;
    std::uint64_t offset = shared.span_start;
    for (const std::size_t end : wave_ends) {
      if (!load_wave(*shared.store, first, end, shared.wave_size, shared.wave)) {
        lose_entries(shared);
        return;
      }
      const std::size_t units_first = shared.plan.unit_begin[first];
      const std::size_t units_end = shared.plan.unit_begin[end];
      if (shared.index != nullptr) {
        if (!run_step(thread, units_first, units_end, true)) return;
        offset = place_units(shared, units_first, units_end, offset);
      }
      if (!run_step(thread, units_first, units_end, false)) return;
      first = end;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.done = true;
  }
  shared.changed.notify_all();
}

// Lets threads still waiting go once the calling thread is done.
void stop_all_if_unfinished(SharedWrite& shared) {
  bool unfinished = false;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    unfinished = !shared.done;
  }
  if (unfinished) stop_all(shared);
}

// Whether the entries of a batch with the store `store` go at offsets.
bool writes_placed(const IndexWriter& index, const HitStore& store,
                   const EntryWriterSettings& settings, std::size_t threads) {
  if (settings.format->in_words_order() || !writes_at_offsets(index)) return false;
  if (settings.writing != EntryWriting::chosen) return settings.writing == EntryWriting::at_offsets;
  const auto hit_bytes = static_cast<std::uint64_t>(store.memory_bytes) + store.spill_size;
  return hit_bytes * TEXT_PER_HIT_BYTE >
         std::uint64_t{PLACED_TEXT_PER_BLOCK_BYTE} * threads * ENTRY_BLOCKS * settings.buffer_size;
}

}  // namespace

std::size_t entry_thread_bytes(std::size_t runs, std::size_t buffer_size) {
  // The thread, with the block it formats into.
  return sizeof(WriteThread) + team_member_bytes() +
         // The bytes of its blocks.
         ENTRY_BLOCKS * buffer_size +
         // Its spare blocks: in the free list, which has room for all of
         // them, and up to three times over in the queues, which grow by
         // doubling while the blocks pass through them.
         (THREAD_BLOCKS - 1) * 4 * sizeof(ByteBuffer) +
         // Its windows on streamed runs, and its join's cursors and the words they stand at.
         join_window_bytes(runs, ENTRY_WINDOW_BYTES) + join_bytes(runs);
}

std::size_t entry_shared_bytes(std::size_t partitions) {
  // Per unit: its queue, whether it is finished, its placement and where
  // it lies; per partition, where its wave ends and its first unit.
  return (partitions + MAX_EXTRA_UNITS + 1) * (sizeof(std::vector<ByteBuffer>) + sizeof(char) +
                                               sizeof(std::uint64_t) + sizeof(EntryUnit)) +
         (partitions + 1) * 2 * sizeof(std::size_t);
}

bool write_entries(IndexWriter& index, const WordTexts& words, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset,
                   const EntryWriterSettings& settings) {
  SharedWrite shared;
  shared.words = &words;
  shared.store = &store;
  shared.format = settings.format;
  const std::vector<std::size_t> wave_ends = plan_waves(store, settings.wave_size);
  const std::size_t block_size = settings.buffer_size / BLOCKS_PER_BUFFER;
  plan_units(shared.plan, store, words, settings.format->numbers_per_cut(), wave_ends, block_size);
  // A stage takes the entries one at a time, in order.
  std::size_t threads = std::clamp<std::size_t>(settings.threads, 1, shared.plan.units.size());
  if (settings.format->in_words_order()) threads = 1;
  const bool placed = writes_placed(index, store, settings, threads);
  OrderedOutput output;
  shared.chunk_offset = &chunk_offset;
  shared.output = &output;
  shared.wave_size = settings.wave_size;
  shared.window_bytes = ENTRY_WINDOW_BYTES;
  if (placed) {
    if (!start_placed(shared, index)) return true;
  } else {
    start_in_order(output, index, shared.plan.units.size(), (THREAD_BLOCKS - 1) * threads,
                   block_size);
  }
  std::vector<WriteThread> workers(threads);
  for (WriteThread& worker : workers) worker.shared = &shared;
  workers[0].block = make_buffer(block_size);
  if (workers[0].block.bytes == nullptr) return false;
  // The others take units as they come, so fewer of them only slows
  // the writing down.
  std::size_t equipped = 1;
  for (; equipped < threads; ++equipped) {
    workers[equipped].block = make_buffer(block_size);
    if (workers[equipped].block.bytes == nullptr) break;
  }
  auto write = [&](const TeamMember& member) {
    if (member.index != 0) {
      take_units(workers[member.index]);
      return;
    }
    write_waves(workers[0], wave_ends);
    stop_all_if_unfinished(shared);
  };
  run_team(equipped, write);
  if (placed) {
    end_placed_text(index, shared.placement.back(),
                    shared.write_failed || shared.lost || !shared.done);
  }
  return !shared.lost;
}

}  // namespace locatrix
