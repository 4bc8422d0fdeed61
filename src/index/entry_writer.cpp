#include "index/entry_writer.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace locatrix {
namespace {

// Line numbers taken from the join at a time.
constexpr std::size_t NUMBERS_AT_A_TIME = 512;

// Room a formatting buffer keeps for one step: a word's opening or a
// handful of line numbers.
constexpr std::size_t STEP_ROOM = std::size_t{16} * 1024;

constexpr std::size_t THREAD_STACK_SIZE = std::size_t{256} * 1024;

struct SharedWrite {
  IndexWriter* index = nullptr;
  const MatcherBuilder* builder = nullptr;
  const HitStore* store = nullptr;
  const std::vector<std::uint64_t>* chunk_offset = nullptr;
  std::size_t window_bytes = 0;  // read windows of one thread
  std::atomic<std::size_t> next_partition{0};
  std::mutex lock;
  std::condition_variable turn_changed;
  std::size_t turn = 0;  // the partition whose bytes go to the index next
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};  // hits could not be read back
};

struct WriteThread {
  SharedWrite* shared = nullptr;
  IndexWriter buffer;  // formats, never writes
  HitJoin join;
};

// Waits for the turn of `partition`; false when the write stopped.
bool wait_turn(SharedWrite& shared, std::size_t partition) {
  std::unique_lock<std::mutex> guard(shared.lock);
  shared.turn_changed.wait(guard, [&] { return shared.turn == partition || shared.stop; });
  return !shared.stop;
}

void stop_all(SharedWrite& shared) {
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.stop = true;
  }
  shared.turn_changed.notify_all();
}

// Moves the thread's buffered bytes to the index once it is their turn.
bool hand_over(WriteThread& thread, std::size_t partition) {
  SharedWrite& shared = *thread.shared;
  if (!wait_turn(shared, partition)) return false;
  append_buffered(*shared.index, thread.buffer);
  if (shared.index->failed) {
    stop_all(shared);
    return false;
  }
  return true;
}

bool write_partition(WriteThread& thread, std::size_t partition) {
  SharedWrite& shared = *thread.shared;
  const HitStore& store = *shared.store;
  HitJoin& join = thread.join;
  join_hits(join, store, partition, *shared.chunk_offset, shared.window_bytes);
  const std::size_t words = word_count(*shared.builder);
  const std::size_t first = partition * store.partition_words;
  const std::size_t last = std::min(words, first + store.partition_words);
  std::uint64_t numbers[NUMBERS_AT_A_TIME];
  IndexWriter& out = thread.buffer;
  for (std::size_t i = first; i < last; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    if (buffer_room(out) < STEP_ROOM && !hand_over(thread, partition)) return false;
    begin_entry(out, word_text(*shared.builder, word));
    while (const std::size_t given = next_pieces(join, word, numbers, NUMBERS_AT_A_TIME)) {
      if (buffer_room(out) < STEP_ROOM && !hand_over(thread, partition)) return false;
      add_line_numbers(out, numbers, given);
    }
    end_entry(out);
    if (shared.stop) return false;
  }
  if (join.failed || out.failed) {
    shared.lost = true;
    stop_all(shared);
    return false;
  }
  if (!hand_over(thread, partition)) return false;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.turn = partition + 1;
  }
  shared.turn_changed.notify_all();
  return true;
}

void write_partitions(WriteThread& thread) {
  SharedWrite& shared = *thread.shared;
  try {
    for (;;) {
      const std::size_t partition = shared.next_partition.fetch_add(1);
      if (partition >= shared.store->partitions || shared.stop) return;
      if (!write_partition(thread, partition)) return;
    }
  } catch (const std::bad_alloc&) {
    shared.lost = true;
    stop_all(shared);
  }
}

void* thread_main(void* argument) {
  write_partitions(*static_cast<WriteThread*>(argument));
  return nullptr;
}

}  // namespace

std::size_t entry_thread_bytes(std::size_t runs, std::size_t buffer_size) {
  return sizeof(WriteThread) + buffer_size + join_bytes(runs, 0, 0);
}

bool write_entries(IndexWriter& index, const MatcherBuilder& builder, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset, std::size_t threads,
                   std::size_t buffer_size, std::size_t window_bytes) {
  SharedWrite shared;
  shared.index = &index;
  shared.builder = &builder;
  shared.store = &store;
  shared.chunk_offset = &chunk_offset;
  threads = std::clamp<std::size_t>(threads, 1, store.partitions);
  shared.window_bytes = window_bytes / threads;

  std::vector<WriteThread> workers(threads);
  std::vector<pthread_t> ids;
  ids.reserve(threads - 1);
  for (WriteThread& worker : workers) worker.shared = &shared;
  workers[0].buffer = index_in_memory(buffer_size);
  if (workers[0].buffer.failed) return false;

  pthread_attr_t attributes;
  const bool have_attributes = ::pthread_attr_init(&attributes) == 0;
  if (have_attributes) ::pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
  for (std::size_t i = 1; i < threads; ++i) {
    workers[i].buffer = index_in_memory(buffer_size);
    if (workers[i].buffer.failed) break;
    pthread_t id;
    if (::pthread_create(&id, have_attributes ? &attributes : nullptr, thread_main, &workers[i]) !=
        0) {
      break;
    }
    ids.push_back(id);
  }
  if (have_attributes) ::pthread_attr_destroy(&attributes);

  write_partitions(workers[0]);
  for (const pthread_t id : ids) ::pthread_join(id, nullptr);
  return !shared.lost;
}

}  // namespace locatrix
