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

// Takes the next unit there is work for: with the text placed at offsets,
// one whose offset and length are known to be placed, else one to
// measure; in order, the next one. False when there is none yet.
bool take_unit(SharedWrite& shared, std::size_t& unit, bool& measuring) {
  if (shared.index != nullptr && shared.next_unit < shared.measured_end) {
    unit = shared.next_unit++;
    measuring = false;
    return true;
  }
  if (shared.index != nullptr && shared.next_measure < shared.ready_end) {
    unit = shared.next_measure++;
    measuring = true;
    return true;
  }
  if (shared.index != nullptr || shared.next_unit >= shared.ready_end) return false;
  unit = shared.next_unit++;
  measuring = false;
  return true;
}

// Writes unit `u` as it was taken: in order, or, with the text placed at
// offsets, measured or placed, counted done.
bool do_unit(WriteThread& thread, std::size_t u, bool measuring) {
  SharedWrite& shared = *thread.shared;
  if (shared.index == nullptr) return write_unit(thread, u);
  if (measuring) {
    std::uint64_t length = 0;
    if (!measure_unit(thread, u, length)) return false;
    note_measured(shared, u, length);
    return true;
  }
  if (!place_unit(thread, u)) return false;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.finished;
  }
  shared.changed.notify_all();
  return true;
}

// Takes the units of each wave as there is work for them, until the last
// wave is done.
void take_units(WriteThread& thread) {
  SharedWrite& shared = *thread.shared;
  try {
    for (;;) {
      std::size_t unit = 0;
      bool measuring = false;
      {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.changed.wait(guard, [&] {
          return shared.stop || shared.done || take_unit(shared, unit, measuring);
        });
        if (shared.stop || shared.done) return;
      }
      if (!do_unit(thread, unit, measuring)) return;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
  }
}

// Opens the units [first, end) of a wave to every thread, takes part in
// them and waits until they are done: in order, until they are in the
// index; placed, until each is placed, each measured as early as a thread
// is free for it and placed as soon as the units before it are measured.
// False when the writing ended first.
bool run_wave(WriteThread& thread, std::size_t first, std::size_t end) {
  SharedWrite& shared = *thread.shared;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.finished = 0;
    shared.next_unit = first;
    shared.next_measure = first;
    shared.measured_end = first;
    shared.ready_end = end;
  }
  shared.changed.notify_all();
  for (;;) {
    std::size_t unit = 0;
    bool measuring = false;
    bool taken = false;
    {
      std::unique_lock<std::mutex> guard(shared.lock);
      // In order, the units taken by others are theirs to hand over.
      const auto all_taken = [&] {
        return shared.index != nullptr ? shared.finished == end - first : shared.next_unit >= end;
      };
      shared.changed.wait(guard, [&] {
        taken = !shared.stop && take_unit(shared, unit, measuring);
        return taken || shared.stop || output_stopped(*shared.output) || all_taken();
      });
      if (shared.stop || output_stopped(*shared.output)) return false;
      if (!taken) break;
    }
    if (!do_unit(thread, unit, measuring)) return false;
  }
  return shared.index != nullptr || wait_for_turn(*shared.output, end);
}

// The calling thread's part: reads each wave in and writes its units with
// the others.
void write_waves(WriteThread& thread, const std::vector<std::size_t>& wave_ends) {
  SharedWrite& shared = *thread.shared;
  try {
    std::size_t first = 0;
    for (const std::size_t end : wave_ends) {
      if (!load_wave(*shared.store, first, end, shared.wave_size, shared.wave)) {
        lose_entries(shared);
        return;
      }
      if (!run_wave(thread, shared.plan.unit_begin[first], shared.plan.unit_begin[end])) return;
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
  // it lies (placed, its length and whether it is measured in place of
  // the queue and the finish, which it does not use); per partition,
  // where its wave ends and its first unit.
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
    if (!start_placed(shared, index, (THREAD_BLOCKS - 1) * threads, block_size)) return true;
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
