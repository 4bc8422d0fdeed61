// The join of one partition of an ordered hit store: its runs read back in
// (chunk, sequence) order and merged, so that each word's pieces come out
// numbered in the whole document, ascending and each once, for writing the
// entries.
//
// Each run with hits in the partition is read word by word: from memory,
// from the wave that holds the partition (hits/waves.h), or, for a spilled
// run of a streamed wave, through a window of the spill file. The runs are
// taken by their next word, of one word the earliest first, and the pieces
// of one run are given before the next run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/hits/waves.h"

namespace locatrix {

// The cursors of the runs, their order and the windows, in hit_join.cpp.
struct JoinState;

// The runs of one partition of a store in document order, as join_hits
// sets them up for next_pieces. Move-only.
struct HitJoin {
  HitJoin();
  HitJoin(HitJoin&& other) noexcept;
  HitJoin& operator=(HitJoin&& other) noexcept;
  ~HitJoin();

  std::unique_ptr<JoinState> state;  // made by the first join_hits
  bool failed = false;               // a run did not decode
};

// Sets `join` to read partition `partition` of the ordered store, keeping
// what it has allocated: spilled runs from `wave`, which holds the
// partition, or through windows that share `window_bytes` when the wave is
// streamed; the runs of chunk c get chunk_offset[c] added to their pieces.
void join_hits(HitJoin& join, const HitStore& store, const HitWave& wave, std::size_t partition,
               const std::vector<std::uint64_t>& chunk_offset, std::size_t window_bytes);

// Bytes join_hits allocates for a store of `runs` runs, windows aside.
std::size_t join_bytes(std::size_t runs);

// The most bytes of windows join_hits allocates for a store of `runs` runs
// when their streamed runs share `window_bytes`: each window has a least
// size.
std::size_t join_window_bytes(std::size_t runs, std::size_t window_bytes);

// Puts up to `max` of the next pieces that `word` occurs in into `out`,
// ascending, each once, and gives their number; 0 when there are no more.
// Words are asked for in ascending order, from the join's partition;
// asking for a word skips the rest of every earlier one.
std::size_t next_pieces(HitJoin& join, std::uint32_t word, std::uint64_t* out, std::size_t max);

}  // namespace locatrix
