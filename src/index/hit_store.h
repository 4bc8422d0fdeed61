// A store of hits that can spill: the (word, piece) pairs that the scan of
// one batch finds, gathered by many threads, kept compactly and joined back
// in document order when the entries are written.
//
// A scanning thread collects its hits as HitEvents in a log of its own and
// hands the log over as a run, tagged with its chunk and its sequence in
// that chunk. A run is sorted by word and piece, stripped of repeats and
// stored as varints (index/varint.h): per word with hits, the gap to the previous word's id,
// the number of pieces, the first piece and the gaps between pieces. The
// words are cut into partitions of partition_words consecutive ids, each
// encoded on its own inside every run, so that the entries of different
// partitions can be written by different threads. Runs are held in memory
// while they fit HitStore::memory_share and are written to an unnamed
// temporary file after that. Joining reads the runs of a partition in
// (chunk, sequence) order, so that each word's pieces come out ascending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "index/io.h"

namespace locatrix {

// A hit: the word id in the high bits, the piece number (counted in the
// chunk) in the low PIECE_BITS.
using HitEvent = std::uint64_t;
inline constexpr int PIECE_BITS = 40;
inline constexpr std::uint64_t PIECE_LIMIT = std::uint64_t{1} << PIECE_BITS;
inline constexpr std::size_t HIT_WORD_LIMIT = std::size_t{1} << (64 - PIECE_BITS);

constexpr HitEvent hit_event(std::uint32_t word, std::uint64_t piece) {
  return (std::uint64_t{word} << PIECE_BITS) | piece;
}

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
};

// Bytes the store holds per run besides the bytes of a run in memory.
std::size_t run_overhead_bytes(const HitStore& store, bool spilled);

// Opens the spill file of `store` unless it is open, so that a run takes
// every descriptor it needs before its threads start; false when it cannot
// be made now (a run that spills then tries again).
bool open_spill_file(HitStore& store);

// Sorts `events`, whose pieces ascend, by word, drops repeats and stores
// them as run (chunk, sequence); `scratch` (as many events) is its working
// space. Safe to call from several threads at once. False when the run
// could be neither held nor written.
bool add_run(HitStore& store, std::uint32_t chunk, std::uint32_t sequence, HitEvent* events,
             std::size_t count, HitEvent* scratch);

// Reads one partition of one run back, word by word: from memory, or for a
// spilled run of a streamed wave through a window of the spill file.
struct RunCursor {
  const unsigned char* pos = nullptr;  // next byte
  const unsigned char* end = nullptr;
  unsigned char* window = nullptr;  // when streamed
  std::size_t window_size = 0;
  std::uint64_t file_pos = 0;  // next byte of the partition in the spill file
  std::uint64_t file_end = 0;
  std::uint64_t piece_offset = 0;  // added to every piece of the run
  std::uint32_t word = 0;          // word of the pieces that come next
  std::uint64_t pieces_left = 0;   // of `word`; 0 when the partition is done
  std::uint64_t piece = 0;         // last piece read of `word`, in the chunk
};

inline constexpr std::size_t NO_CURSOR = SIZE_MAX;

// The runs of one partition of a store in document order, for writing the
// entries.
struct HitJoin {
  int fd = -1;  // the store's spill file, not owned
  std::vector<RunCursor> cursors;
  std::unique_ptr<unsigned char[]> windows;
  std::size_t windows_size = 0;
  // (word << 32 | cursor) of every cursor not done and not being drained,
  // as a heap with the lowest on top.
  std::vector<std::uint64_t> heap;
  std::size_t draining = NO_CURSOR;  // the cursor whose pieces come next
  std::uint32_t word = 0;            // the word being read
  std::uint64_t last_piece = 0;      // last piece given for it, 0 for none
  bool failed = false;               // a run did not decode
};

// The spilled bytes of partitions [first, end), read back into memory: the
// spilled runs' parts one after the other, run i's from run_offset[i]. A
// streamed wave, one partition too large for its memory, holds nothing:
// its spilled runs are read through windows as they are joined.
struct HitWave {
  std::size_t first = 0;
  std::size_t end = 0;
  bool streamed = false;
  std::vector<unsigned char> bytes;
  std::vector<std::size_t> run_offset;
  // part_start[first] to part_start[end] of every spilled run, run i's
  // from dir_offset[i].
  std::vector<std::uint32_t> dirs;
  std::vector<std::size_t> dir_offset;
};

// Puts the runs of `store` in document order and drops those of chunks at
// or after chunk_limit. Call once, after the scan and before the joins.
void order_runs(HitStore& store, std::size_t chunk_limit);

// Cuts the partitions into waves, each as many consecutive partitions as
// fit `most` spilled bytes (at least one), and gives where each
// wave ends.
std::vector<std::size_t> plan_waves(const HitStore& store, std::size_t most);

// Bytes that load_wave allocates for partitions [first, end).
std::size_t wave_bytes(const HitStore& store, std::size_t first, std::size_t end);

// Reads the spilled bytes of partitions [first, end) of the ordered store
// into `wave`, keeping what it has allocated, unless they are more than
// `most` bytes of one partition, which is then streamed; false when the
// spill file cannot be read.
bool load_wave(const HitStore& store, std::size_t first, std::size_t end, std::size_t most,
               HitWave& wave);

// Sets `join` to read partition `partition` of the ordered store, keeping
// what it has allocated: spilled runs from `wave`, which holds the
// partition, or through windows that share `window_bytes` when the wave is
// streamed; the runs of chunk c get chunk_offset[c] added to their pieces.
void join_hits(HitJoin& join, const HitStore& store, const HitWave& wave, std::size_t partition,
               const std::vector<std::uint64_t>& chunk_offset, std::size_t window_bytes);

// Bytes join_hits allocates for a store of `runs` runs, windows aside.
std::size_t join_bytes(std::size_t runs);

// The least window of a streamed spilled run.
inline constexpr std::size_t MIN_WINDOW = 64;

// Puts up to `max` of the next pieces that `word` occurs in into `out`,
// ascending, each once, and gives their number; 0 when there are no more.
// Words are asked for in ascending order, from the join's partition;
// asking for a word skips the rest of every earlier one.
std::size_t next_pieces(HitJoin& join, std::uint32_t word, std::uint64_t* out, std::size_t max);

}  // namespace locatrix
