// The writing threads of one batch's entries (entry_writer.h): what they
// share, what each one holds, and how the writing ends early. Only the
// files of the entry writer use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "index/hits/hit_join.h"
#include "index/hits/hit_store.h"
#include "index/hits/waves.h"
#include "index/output/byte_buffer.h"
#include "index/output/entry_units.h"
#include "index/output/index_format.h"
#include "index/output/index_writer.h"
#include "index/output/ordered_output.h"
#include "index/output/word_texts.h"
#include "sys/thread_team.h"

namespace locatrix {

struct SharedWrite {
  const WordTexts* words = nullptr;
  const HitStore* store = nullptr;
  const std::vector<std::uint64_t>* chunk_offset = nullptr;
  IndexFormat* format = nullptr;
  OrderedOutput* output = nullptr;
  // The units of every partition; the threads take units, counted by
  // next_unit and ready_end.
  UnitPlan plan;
  HitWave wave;                  // the spilled hits of the partitions being written
  std::size_t wave_size = 0;     // bytes a wave may hold
  std::size_t window_bytes = 0;  // of one thread, for a streamed wave
  std::mutex lock;
  std::condition_variable changed;  // a new wave, the end
  std::size_t next_unit = 0;        // the next to take, below ready_end
  std::size_t ready_end = 0;        // end of the wave that has been read in
  bool done = false;                // no more waves
  bool stop = false;                // the writing ends
  std::atomic<bool> lost{false};    // hits could not be read back
  // Text placed at offsets (index_writer.h), `index` set: each unit's text is
  // measured, then formatted and written at its offset.
  IndexWriter* index = nullptr;
  bool measuring = false;                // the units taken are measured, not written
  std::size_t finished = 0;              // units of the step done
  std::vector<std::uint64_t> placement;  // per unit: its length, then its offset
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
inline void stop_all(SharedWrite& shared) {
  stop_output(*shared.output);
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.stop = true;
  }
  shared.changed.notify_all();
}

// Hits could not be read back or formatted: the entries are lost.
inline void lose_entries(SharedWrite& shared) {
  shared.lost = true;
  stop_all(shared);
}

}  // namespace locatrix
