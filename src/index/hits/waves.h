// The waves of an ordered hit store: its spilled runs read back, a few
// consecutive partitions at a time, for the joins of those partitions.
//
// A wave holds the spilled bytes of its partitions in memory, together with
// the part_start values of every spilled run for them; the runs held in
// memory need no wave. A streamed wave, one partition too large for its
// memory, holds the part_start values only: its joins read the spilled
// runs through windows of the spill file (hits/hit_join.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/hits/hit_store.h"

namespace locatrix {

// The spilled bytes of partitions [first, end), read back into memory: the
// spilled runs' parts one after the other, run i's from run_offset[i]. A
// streamed wave holds no bytes.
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

// Bytes that load_wave allocates for partitions [first, end).
std::size_t wave_bytes(const HitStore& store, std::size_t first, std::size_t end);

// Cuts the partitions into waves, each as many consecutive partitions as
// fit `most` spilled bytes (at least one), and gives where each
// wave ends.
std::vector<std::size_t> plan_waves(const HitStore& store, std::size_t most);

// Reads the spilled bytes of partitions [first, end) of the ordered store
// into `wave`, reusing what it has allocated while that has room, unless
// they are more than `most` bytes of one partition, which is then
// streamed; false when the spill file cannot be read.
bool load_wave(const HitStore& store, std::size_t first, std::size_t end, std::size_t most,
               HitWave& wave);

}  // namespace locatrix
