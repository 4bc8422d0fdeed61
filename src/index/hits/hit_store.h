// A store of hits that can spill: the (word, piece) pairs that the scan of
// one batch finds, gathered by many threads and kept compactly until the
// entries are written.
//
// A scanning thread collects its hits as HitEvents in a log of its own and
// hands the log over as a run, tagged with its chunk and its sequence in
// that chunk, encoded as hits/run_encoding.h says. Runs are held in memory
// while they fit HitStore::memory_share and are written to an unnamed
// temporary file after that. The spilled runs are read back in waves of
// partitions (hits/waves.h), and each partition's runs are joined back in
// (chunk, sequence) order (hits/hit_join.h), so that each word's pieces come
// out ascending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "index/hits/run_encoding.h"
#include "sys/io.h"

namespace locatrix {

// One stored run: its bytes in memory, or their place in the spill file.
// Partition p is bytes [part_start[p], part_start[p + 1]) of it; a spilled
// run keeps part_start in the file, partitions + 1 values ahead of its
// bytes, so that the store holds a few bytes a run whatever it spills.
struct HitRun {
  std::uint32_t chunk = 0;
  std::uint32_t sequence = 0;
  std::vector<unsigned char> bytes;
  std::vector<std::uint32_t> part_start;
  bool spilled = false;
  std::uint64_t file_offset = 0;  // of its part_start, then its bytes
  std::uint64_t length = 0;       // of its bytes
};

// A word with many hits, and how many at most: the pieces of the runs
// that hold at least HEAVY_RUN_PIECES of its hits, repeats counted.
struct HeavyWord {
  std::uint32_t word = 0;
  std::uint64_t pieces = 0;
};

// The hits of one word in one run that make it a heavy word of the store.
inline constexpr std::size_t HEAVY_RUN_PIECES = 4096;

// The heavy words a store keeps at most; those found after are left out.
inline constexpr std::size_t MAX_HEAVY_WORDS = 64;

struct HitStore {
  std::mutex lock;
  std::vector<HitRun> runs;
  std::size_t partitions = 1;                    // at least 1
  std::size_t partition_words = HIT_WORD_LIMIT;  // word ids per partition, at least 1
  std::size_t memory_share = 0;                  // bytes of runs to hold in memory at most
  std::size_t memory_bytes = 0;                  // bytes of runs held in memory now
  UniqueFd spill_fd;                             // open_spill_file, or the first run that spills
  std::uint64_t spill_size = 0;
  std::size_t spilled_runs = 0;
  // Per partition, the bytes of it that spilled runs hold; made with the
  // first run that spills.
  std::vector<std::uint64_t> spilled_bytes;
  // The heavy words found so far, in no order.
  std::array<HeavyWord, MAX_HEAVY_WORDS> heavy{};
  std::size_t heavy_count = 0;
};

// Opens the spill file of `store` unless it is open, so that a run takes
// every descriptor it needs before its threads start; false when it cannot
// be made now (a run that spills then tries again).
bool open_spill_file(HitStore& store);

// Sorts `events`, whose pieces ascend, by word, drops repeats and stores
// them as run (chunk, sequence); `scratch` (as many events) is its working
// space, and `counts` its room to count the events by word
// (sort_and_stage). Safe to call from several threads at once. False when
// the run could be neither held nor written.
bool add_run(HitStore& store, std::uint32_t chunk, std::uint32_t sequence, HitEvent* events,
             std::size_t count, HitEvent* scratch, std::span<std::uint32_t> counts = {});

// Puts the runs of `store` in document order and drops those of chunks at
// or after chunk_limit. Call once, after the scan and before the joins.
void order_runs(HitStore& store, std::size_t chunk_limit);

}  // namespace locatrix
