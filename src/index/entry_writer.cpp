#include "index/entry_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "index/hits/hit_join.h"
#include "index/hits/waves.h"
#include "index/thread_team.h"

namespace locatrix {
namespace {

// Line numbers taken from the join at a time.
constexpr std::size_t NUMBERS_AT_A_TIME = 512;

// Room a formatting buffer keeps for one step: a word's opening or a
// handful of line numbers.
constexpr std::size_t STEP_ROOM = std::size_t{16} * 1024;

// The windows of one thread's streamed runs, together.
constexpr std::size_t ENTRY_WINDOW_BYTES = std::size_t{64} * 1024;

struct SharedWrite {
  IndexWriter* index = nullptr;
  const MatcherBuilder* builder = nullptr;
  const HitStore* store = nullptr;
  const std::vector<std::uint64_t>* chunk_offset = nullptr;
  HitWave wave;                  // the spilled hits of the partitions being written
  std::size_t wave_size = 0;     // bytes a wave may hold
  std::size_t window_bytes = 0;  // of one thread, for a streamed wave
  std::mutex lock;
  std::condition_variable changed;  // the turn, the free blocks, a new wave, the end
  std::size_t next_partition = 0;   // the next to take, below ready_end
  std::size_t ready_end = 0;        // end of the wave that has been read in
  std::size_t turn = 0;             // the partition whose bytes go to the index next
  bool writing = false;             // a thread is writing the turn's bytes
  // Per partition, the full blocks that wait for its turn, and whether its
  // last block is among them.
  std::vector<std::vector<IndexWriter>> queued;
  std::vector<char> finished;
  std::vector<IndexWriter> free_blocks;
  bool done = false;  // no more waves
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};  // hits could not be read back
};

struct WriteThread {
  SharedWrite* shared = nullptr;
  IndexWriter buffer;  // the block it formats into, never written itself
  HitJoin join;
};

void stop_all(SharedWrite& shared) {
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

// With the lock held and no one writing: writes `blocks` to the index with
// the lock released, and gives them back to the free ones.
void write_blocks(SharedWrite& shared, std::unique_lock<std::mutex>& guard,
                  std::vector<IndexWriter>& blocks, IndexWriter* last) {
  shared.writing = true;
  guard.unlock();
  for (IndexWriter& block : blocks) append_buffered(*shared.index, block);
  if (last != nullptr) append_buffered(*shared.index, *last);
  const bool failed = shared.index->failed;
  guard.lock();
  shared.writing = false;
  for (IndexWriter& block : blocks) shared.free_blocks.push_back(std::move(block));
  blocks.clear();
  if (failed) shared.stop = true;
  shared.changed.notify_all();
}

// With the lock held: writes what the partitions whose turn it is have
// queued and moves the turn past those that are finished.
void drain(SharedWrite& shared, std::unique_lock<std::mutex>& guard) {
  while (!shared.writing && !shared.stop && shared.turn < shared.store->partitions) {
    std::vector<IndexWriter>& queued = shared.queued[shared.turn];
    if (!queued.empty()) {
      std::vector<IndexWriter> blocks = std::move(queued);
      queued.clear();
      write_blocks(shared, guard, blocks, nullptr);
    } else if (shared.finished[shared.turn] != 0) {
      ++shared.turn;
      shared.changed.notify_all();
    } else {
      break;
    }
  }
}

// Hands the thread's block of `partition` over: written at once, after
// what the partition has queued, when it is the partition's turn; else
// queued in exchange for a free block, waiting for one or for the turn.
// `last` marks the partition's last block. False when the write stopped.
bool hand_over(WriteThread& thread, std::size_t partition, bool last) {
  SharedWrite& shared = *thread.shared;
  std::unique_lock<std::mutex> guard(shared.lock);
  for (;;) {
    if (shared.stop) return false;
    if (partition == shared.turn && !shared.writing) {
      std::vector<IndexWriter> blocks = std::move(shared.queued[partition]);
      shared.queued[partition].clear();
      write_blocks(shared, guard, blocks, &thread.buffer);
      if (shared.stop) return false;
      if (last) shared.finished[partition] = 1;
      drain(shared, guard);
      return !shared.stop;
    }
    if (partition != shared.turn && !shared.free_blocks.empty()) {
      // The entry being written goes on in the fresh block.
      const int row_count = thread.buffer.row_count;
      const bool entry_found = thread.buffer.entry_found;
      shared.queued[partition].push_back(std::move(thread.buffer));
      thread.buffer = std::move(shared.free_blocks.back());
      shared.free_blocks.pop_back();
      thread.buffer.row_count = row_count;
      thread.buffer.entry_found = entry_found;
      if (last) shared.finished[partition] = 1;
      return true;
    }
    shared.changed.wait(guard);
  }
}

bool write_partition(WriteThread& thread, std::size_t partition) {
  SharedWrite& shared = *thread.shared;
  const HitStore& store = *shared.store;
  HitJoin& join = thread.join;
  join_hits(join, store, shared.wave, partition, *shared.chunk_offset, shared.window_bytes);
  const std::size_t words = word_count(*shared.builder);
  const std::size_t first = partition * store.partition_words;
  const std::size_t last = std::min(words, first + store.partition_words);
  std::uint64_t numbers[NUMBERS_AT_A_TIME];
  IndexWriter& out = thread.buffer;
  for (std::size_t i = first; i < last; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    if (buffer_room(out) < STEP_ROOM && !hand_over(thread, partition, false)) return false;
    begin_entry(out, word_text(*shared.builder, word));
    while (const std::size_t given = next_pieces(join, word, numbers, NUMBERS_AT_A_TIME)) {
      if (buffer_room(out) < STEP_ROOM && !hand_over(thread, partition, false)) return false;
      add_line_numbers(out, numbers, given);
    }
    end_entry(out);
    if (shared.stop) return false;
  }
  if (join.failed || out.failed) {
    lose_entries(shared);
    return false;
  }
  return hand_over(thread, partition, true);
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
          if (shared.stop || shared.next_partition >= end) break;
          partition = shared.next_partition++;
        }
        if (!write_partition(thread, partition)) return;
      }
      std::unique_lock<std::mutex> guard(shared.lock);
      shared.changed.wait(guard, [&] { return shared.stop || shared.turn == end; });
      if (shared.stop) return;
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
  const std::lock_guard<std::mutex> guard(shared.lock);
  if (!shared.done) {
    shared.stop = true;
  }
  shared.changed.notify_all();
}

}  // namespace

std::size_t entry_thread_bytes(std::size_t runs, std::size_t buffer_size) {
  return sizeof(WriteThread) + ENTRY_BLOCKS * (sizeof(IndexWriter) + buffer_size) +
         ENTRY_WINDOW_BYTES + join_bytes(runs) + sizeof(std::vector<IndexWriter>) + 1 +
         team_member_bytes();
}

bool write_entries(IndexWriter& index, const MatcherBuilder& builder, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset, std::size_t threads,
                   std::size_t buffer_size, std::size_t wave_size) {
  SharedWrite shared;
  shared.index = &index;
  shared.builder = &builder;
  shared.store = &store;
  shared.chunk_offset = &chunk_offset;
  threads = std::clamp<std::size_t>(threads, 1, store.partitions);
  shared.wave_size = wave_size;
  shared.window_bytes = ENTRY_WINDOW_BYTES;

  shared.queued.resize(store.partitions);
  shared.finished.assign(store.partitions, 0);
  for (std::size_t i = 0; i < (ENTRY_BLOCKS - 1) * threads; ++i) {
    IndexWriter block = index_in_memory(buffer_size);
    if (block.failed) break;
    shared.free_blocks.push_back(std::move(block));
  }
  std::vector<WriteThread> workers(threads);
  for (WriteThread& worker : workers) worker.shared = &shared;
  workers[0].buffer = index_in_memory(buffer_size);
  if (workers[0].buffer.failed) return false;
  // The others take partitions as they come, so fewer of them only slows
  // the writing down.
  std::size_t equipped = 1;
  for (; equipped < threads; ++equipped) {
    workers[equipped].buffer = index_in_memory(buffer_size);
    if (workers[equipped].buffer.failed) break;
  }
  const std::vector<std::size_t> wave_ends = plan_waves(store, wave_size);
  auto write = [&](const TeamMember& member) {
    if (member.index != 0) {
      write_partitions(workers[member.index]);
      return;
    }
    write_waves(workers[0], wave_ends);
    stop_all_if_unfinished(shared);
  };
  run_team(equipped, write);
  return !shared.lost;
}

}  // namespace locatrix
