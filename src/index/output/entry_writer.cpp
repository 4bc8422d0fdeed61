#include "index/output/entry_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "index/hits/hit_join.h"
#include "index/hits/waves.h"
#include "index/output/entry_format.h"
#include "index/output/ordered_output.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// Line numbers taken from the join at a time.
constexpr std::size_t NUMBERS_AT_A_TIME = 512;

// Room a block keeps for one step: a word's opening or a handful of line
// numbers.
constexpr std::size_t STEP_ROOM = std::size_t{16} * 1024;
static_assert(STEP_ROOM >= NUMBERS_AT_A_TIME * MAX_NUMBER_BYTES);
static_assert(ENTRY_BUFFER_MIN / BLOCKS_PER_BUFFER >= STEP_ROOM);

// The blocks of a writing thread, the one it formats into included.
constexpr std::size_t THREAD_BLOCKS = ENTRY_BLOCKS * BLOCKS_PER_BUFFER;

// Bytes of entry text a byte of stored hits makes, about: a piece number
// takes one to three bytes as a gap and up to about eight as text.
constexpr std::size_t TEXT_PER_HIT_BYTE = 8;

// How many times what the blocks of all writing threads hold a batch's
// text must be for the entries to be written at offsets.
constexpr std::size_t PLACED_TEXT_PER_BLOCK_BYTE = 4;

// The windows of one thread's streamed runs, together.
constexpr std::size_t ENTRY_WINDOW_BYTES = std::size_t{64} * 1024;

struct SharedWrite {
  const MatcherBuilder* builder = nullptr;
  const HitStore* store = nullptr;
  const std::vector<std::uint64_t>* chunk_offset = nullptr;
  OrderedOutput* output = nullptr;
  HitWave wave;                  // the spilled hits of the partitions being written
  std::size_t wave_size = 0;     // bytes a wave may hold
  std::size_t window_bytes = 0;  // of one thread, for a streamed wave
  bool ranges = false;           // the entries in the ranges style
  std::mutex lock;
  std::condition_variable changed;  // a new wave, the end
  std::size_t next_partition = 0;   // the next to take, below ready_end
  std::size_t ready_end = 0;        // end of the wave that has been read in
  bool done = false;                // no more waves
  bool stop = false;                // the writing ends
  std::atomic<bool> lost{false};    // hits could not be read back
  // Text placed at offsets (index_writer.h): each partition's entries are
  // measured, then formatted and written at their offset.
  IndexWriter* index = nullptr;
  bool measuring = false;                // the partitions taken are measured, not written
  std::size_t finished = 0;              // partitions of the step done
  std::vector<std::uint64_t> placement;  // per partition: its length, then its offset
  std::atomic<bool> write_failed{false};
  std::mutex placed_lock;
  std::uint64_t span_start = 0;    // where the batch's entries begin
  std::uint64_t placed_bytes = 0;  // of them written so far
};

struct alignas(CACHE_LINE_SIZE) WriteThread {
  SharedWrite* shared = nullptr;
  ByteBuffer block;  // the one it formats into
  HitJoin join;
};

// Ends the writing: the output stops and threads waiting for a wave go.
void stop_all(SharedWrite& shared) {
  stop_output(*shared.output);
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.stop = true;
  }
  shared.changed.notify_all();
}

// Hits could not be read back or formatted: the entries are lost.
void lose_entries(SharedWrite& shared) {
  shared.lost = true;
  stop_all(shared);
}

// The word ids of `partition`.
std::pair<std::size_t, std::size_t> partition_words(const SharedWrite& shared,
                                                    std::size_t partition) {
  const std::size_t words = word_count(*shared.builder);
  const std::size_t first = partition * shared.store->partition_words;
  return {first, std::min(words, first + shared.store->partition_words)};
}

// Formats the entries of `partition` into the thread's block, passing it
// to pass_on(block, last) whenever it has less room than one step and at
// the end, which empties it; false when pass_on did or the hits were lost.
template <class PassOn>
bool format_partition(WriteThread& thread, std::size_t partition, PassOn pass_on) {
  SharedWrite& shared = *thread.shared;
  HitJoin& join = thread.join;
  join_hits(join, *shared.store, shared.wave, partition, *shared.chunk_offset, shared.window_bytes);
  const auto [first, last] = partition_words(shared, partition);
  std::uint64_t numbers[NUMBERS_AT_A_TIME];
  ByteBuffer& out = thread.block;
  const auto keep_room = [&] { return buffer_room(out) >= STEP_ROOM || pass_on(out, false); };
  bool formatted = true;
  for (std::size_t i = first; i < last && formatted; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    EntryFormat entry{.ranges = shared.ranges};
    if (!keep_room()) return false;
    formatted = begin_entry(entry, out, word_text(*shared.builder, word));
    while (const std::size_t given = next_pieces(join, word, numbers, NUMBERS_AT_A_TIME)) {
      if (!keep_room()) return false;
      formatted = formatted && add_line_numbers(entry, out, numbers, given) == given;
    }
    formatted = formatted && end_entry(entry, out);
    if (output_stopped(*shared.output)) return false;
  }
  if (join.failed || !formatted) {
    lose_entries(shared);
    return false;
  }
  return pass_on(out, true);
}

// Formats `partition` into blocks handed over to the ordered output.
bool write_partition(WriteThread& thread, std::size_t partition) {
  OrderedOutput& output = *thread.shared->output;
  return format_partition(thread, partition, [&](ByteBuffer& block, bool last) {
    return hand_over(output, partition, block, last);
  });
}

// Sets the length of the entries of `partition` as its placement.
bool measure_partition(WriteThread& thread, std::size_t partition) {
  SharedWrite& shared = *thread.shared;
  HitJoin& join = thread.join;
  join_hits(join, *shared.store, shared.wave, partition, *shared.chunk_offset, shared.window_bytes);
  const auto [first, last] = partition_words(shared, partition);
  std::uint64_t numbers[NUMBERS_AT_A_TIME];
  std::uint64_t bytes = 0;
  for (std::size_t i = first; i < last; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    EntryFormat entry{.ranges = shared.ranges};
    bytes += opening_bytes(word_text(*shared.builder, word));
    while (const std::size_t given = next_pieces(join, word, numbers, NUMBERS_AT_A_TIME)) {
      bytes += measure_line_numbers(entry, numbers, given);
    }
    bytes += closing_bytes(entry);
  }
  if (join.failed) {
    lose_entries(shared);
    return false;
  }
  shared.placement[partition] = bytes;
  return true;
}

// Formats `partition` and writes it at its placement, which its text must
// fill exactly.
bool place_partition(WriteThread& thread, std::size_t partition) {
  SharedWrite& shared = *thread.shared;
  const std::uint64_t offset = shared.placement[partition];
  const std::uint64_t end = shared.placement[partition + 1];
  std::uint64_t written = 0;
  const bool placed = format_partition(thread, partition, [&](ByteBuffer& block, bool) {
    if (block.used == 0) return true;
    if (written + block.used > end - offset) {
      lose_entries(shared);
      return false;
    }
    if (!write_index_at(*shared.index, block.bytes.get(), block.used, offset + written)) {
      shared.write_failed = true;
      stop_all(shared);
      return false;
    }
    written += block.used;
    {
      const std::lock_guard<std::mutex> guard(shared.placed_lock);
      shared.placed_bytes += block.used;
      note_placed(*shared.index, shared.span_start, shared.placed_bytes);
    }
    block.used = 0;
    return true;
  });
  if (placed && written != end - offset) {
    lose_entries(shared);
    return false;
  }
  return placed;
}

// Takes the partitions of the waves as they come, until the last is done.
void write_partitions(WriteThread& thread) {
  SharedWrite& shared = *thread.shared;
  try {
    for (;;) {
      std::size_t partition = 0;
      {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.changed.wait(guard, [&] {
          return shared.stop || shared.done || shared.next_partition < shared.ready_end;
        });
        if (shared.stop || shared.done) return;
        partition = shared.next_partition++;
      }
      if (!write_partition(thread, partition)) return;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
  }
}

// The calling thread's part: reads each wave in, writes partitions of it
// with the others, and waits until the wave is in the index.
void write_waves(WriteThread& thread, const std::vector<std::size_t>& wave_ends) {
  SharedWrite& shared = *thread.shared;
  try {
    std::size_t first = 0;
    for (const std::size_t end : wave_ends) {
      if (!load_wave(*shared.store, first, end, shared.wave_size, shared.wave)) {
        lose_entries(shared);
        return;
      }
      {
        const std::lock_guard<std::mutex> guard(shared.lock);
        shared.ready_end = end;
      }
      shared.changed.notify_all();
      for (;;) {
        std::size_t partition = 0;
        {
          const std::lock_guard<std::mutex> guard(shared.lock);
          if (shared.stop || output_stopped(*shared.output) || shared.next_partition >= end) {
            break;
          }
          partition = shared.next_partition++;
        }
        if (!write_partition(thread, partition)) return;
      }
      if (!wait_for_turn(*shared.output, end)) return;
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

// Measures or places the partition taken in the step it was taken in.
bool do_placed_step(WriteThread& thread, std::size_t partition, bool measuring) {
  SharedWrite& shared = *thread.shared;
  const bool done =
      measuring ? measure_partition(thread, partition) : place_partition(thread, partition);
  if (done) {
    const std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.finished;
  }
  shared.changed.notify_all();
  return done;
}

// Takes the partitions of each step as they come, until the last is done.
void place_partitions(WriteThread& thread) {
  SharedWrite& shared = *thread.shared;
  try {
    for (;;) {
      std::size_t partition = 0;
      bool measuring = false;
      {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.changed.wait(guard, [&] {
          return shared.stop || shared.done || shared.next_partition < shared.ready_end;
        });
        if (shared.stop || shared.done) return;
        partition = shared.next_partition++;
        measuring = shared.measuring;
      }
      if (!do_placed_step(thread, partition, measuring)) return;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
  }
}

// Opens a step over partitions [first, end) for every thread, takes part
// in it and waits until all of them are done; false when the writing
// ended first.
bool run_placed_step(WriteThread& thread, std::size_t first, std::size_t end, bool measuring) {
  SharedWrite& shared = *thread.shared;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.measuring = measuring;
    shared.finished = 0;
    shared.next_partition = first;
    shared.ready_end = end;
  }
  shared.changed.notify_all();
  for (;;) {
    std::size_t partition = 0;
    {
      const std::lock_guard<std::mutex> guard(shared.lock);
      if (shared.stop || shared.next_partition >= end) break;
      partition = shared.next_partition++;
    }
    if (!do_placed_step(thread, partition, measuring)) return false;
  }
  std::unique_lock<std::mutex> guard(shared.lock);
  shared.changed.wait(guard, [&] { return shared.stop || shared.finished == end - first; });
  return !shared.stop;
}

// The calling thread's part with text placed at offsets: reads each wave
// in, measures its partitions with the others, gives each its offset, and
// places them with the others.
void place_waves(WriteThread& thread, const std::vector<std::size_t>& wave_ends) {
  SharedWrite& shared = *thread.shared;
  try {
    std::size_t first = 0;
    std::uint64_t offset = shared.span_start;
    for (const std::size_t end : wave_ends) {
      if (!load_wave(*shared.store, first, end, shared.wave_size, shared.wave)) {
        lose_entries(shared);
        return;
      }
      if (!run_placed_step(thread, first, end, true)) return;
      for (std::size_t p = first; p < end; ++p) {
        const std::uint64_t length = shared.placement[p];
        shared.placement[p] = offset;
        offset += length;
      }
      shared.placement[end] = offset;
      if (!run_placed_step(thread, first, end, false)) return;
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
  // Per partition: its queue, whether it is finished, and where its wave
  // ends.
  return partitions * (sizeof(std::vector<ByteBuffer>) + sizeof(char) + sizeof(std::size_t));
}

bool write_entries(IndexWriter& index, const MatcherBuilder& builder, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset, std::size_t threads,
                   std::size_t buffer_size, std::size_t wave_size, bool ranges,
                   EntryWriting writing) {
  auto to_index = [&index](const ByteBuffer& block) {
    append_buffered(index, block);
    return !index.failed;
  };
  threads = std::clamp<std::size_t>(threads, 1, store.partitions);
  const auto hit_bytes = static_cast<std::uint64_t>(store.memory_bytes) + store.spill_size;
  const bool placed = writes_at_offsets(index) &&
                      (writing == EntryWriting::at_offsets ||
                       (writing == EntryWriting::chosen &&
                        hit_bytes * TEXT_PER_HIT_BYTE > std::uint64_t{PLACED_TEXT_PER_BLOCK_BYTE} *
                                                            threads * ENTRY_BLOCKS * buffer_size));
  OrderedOutput output;
  if (!placed) start_output(output, store.partitions, to_index);
  SharedWrite shared;
  shared.builder = &builder;
  shared.store = &store;
  shared.chunk_offset = &chunk_offset;
  shared.output = &output;
  shared.wave_size = wave_size;
  shared.window_bytes = ENTRY_WINDOW_BYTES;
  shared.ranges = ranges;

  const std::size_t block_size = buffer_size / BLOCKS_PER_BUFFER;
  if (placed) {
    // Each thread writes its own blocks where they go: no block waits for
    // a turn.
    shared.index = &index;
    shared.placement.assign(store.partitions + 1, 0);
    shared.span_start = placed_text_start(index);
    if (index.failed) return true;
  } else {
    output.free_blocks.reserve((THREAD_BLOCKS - 1) * threads);
    for (std::size_t i = 0; i < (THREAD_BLOCKS - 1) * threads; ++i) {
      ByteBuffer block = make_buffer(block_size);
      if (block.bytes == nullptr) break;
      add_free_block(output, std::move(block));
    }
  }
  std::vector<WriteThread> workers(threads);
  for (WriteThread& worker : workers) worker.shared = &shared;
  workers[0].block = make_buffer(block_size);
  if (workers[0].block.bytes == nullptr) return false;
  // The others take partitions as they come, so fewer of them only slows
  // the writing down.
  std::size_t equipped = 1;
  for (; equipped < threads; ++equipped) {
    workers[equipped].block = make_buffer(block_size);
    if (workers[equipped].block.bytes == nullptr) break;
  }
  const std::vector<std::size_t> wave_ends = plan_waves(store, wave_size);
  auto write = [&](const TeamMember& member) {
    if (member.index != 0) {
      if (placed) {
        place_partitions(workers[member.index]);
      } else {
        write_partitions(workers[member.index]);
      }
      return;
    }
    if (placed) {
      place_waves(workers[0], wave_ends);
    } else {
      write_waves(workers[0], wave_ends);
    }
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
