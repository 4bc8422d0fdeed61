#include "index/hits/waves.h"

namespace locatrix {
namespace {

// Bytes of the part_start values of one spilled run that a wave of
// partitions [first, end) holds.
std::size_t directory_bytes(std::size_t first, std::size_t end) {
  return (end - first + 1) * sizeof(std::uint32_t);
}

// Bytes the spilled runs hold of partitions [first, end), those of runs
// that order_runs dropped included.
std::size_t spilled_part_bytes(const HitStore& store, std::size_t first, std::size_t end) {
  std::size_t bytes = 0;
  if (!store.spilled_bytes.empty()) {
    for (std::size_t p = first; p < end; ++p) {
      bytes += static_cast<std::size_t>(store.spilled_bytes[p]);
    }
  }
  return bytes;
}

}  // namespace

std::size_t wave_bytes(const HitStore& store, std::size_t first, std::size_t end) {
  return store.runs.size() * 2 * sizeof(std::size_t) +
         store.spilled_runs * directory_bytes(first, end) + spilled_part_bytes(store, first, end);
}

std::vector<std::size_t> plan_waves(const HitStore& store, std::size_t most) {
  std::vector<std::size_t> ends;
  ends.reserve(store.partitions);
  std::size_t first = 0;
  for (std::size_t p = 0; p < store.partitions; ++p) {
    if (p > first && wave_bytes(store, first, p + 1) > most) {
      ends.push_back(p);
      first = p;
    }
  }
  ends.push_back(store.partitions);
  return ends;
}

bool load_wave(const HitStore& store, std::size_t first, std::size_t end, std::size_t most,
               HitWave& wave) {
  const bool streamed = end == first + 1 && wave_bytes(store, first, end) > most;
  const std::size_t runs = store.runs.size();
  const std::size_t dir_values = store.spilled_runs * (end - first + 1);
  // The arrays keep their storage from wave to wave, but all of them start
  // afresh once one must grow: each keeping the most an earlier wave gave
  // it would hold more than the largest wave needs.
  if (runs > wave.run_offset.capacity() || runs > wave.dir_offset.capacity() ||
      dir_values > wave.dirs.capacity() ||
      (!streamed && spilled_part_bytes(store, first, end) > wave.bytes.capacity())) {
    wave = HitWave{};
  }
  wave.first = first;
  wave.end = end;
  wave.streamed = streamed;
  wave.run_offset.resize(runs);
  wave.dir_offset.resize(runs);
  wave.dirs.resize(dir_values);
  const std::size_t header = (store.partitions + 1) * sizeof(std::uint32_t);
  std::size_t dirs = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < runs; ++i) {
    const HitRun& run = store.runs[i];
    if (!run.spilled) continue;
    wave.dir_offset[i] = dirs;
    std::uint32_t* dir = wave.dirs.data() + dirs;
    if (!pread_all(store.spill_fd.get(), reinterpret_cast<unsigned char*>(dir),
                   directory_bytes(first, end), run.file_offset + first * sizeof(std::uint32_t))) {
      return false;
    }
    dirs += end - first + 1;
    wave.run_offset[i] = total;
    total += dir[end - first] - dir[0];
  }
  if (wave.streamed) return true;
  wave.bytes.resize(total);
  for (std::size_t i = 0; i < runs; ++i) {
    const HitRun& run = store.runs[i];
    if (!run.spilled) continue;
    const std::uint32_t* dir = wave.dirs.data() + wave.dir_offset[i];
    if (!pread_all(store.spill_fd.get(), wave.bytes.data() + wave.run_offset[i],
                   dir[end - first] - dir[0], run.file_offset + header + dir[0])) {
      return false;
    }
  }
  return true;
}

}  // namespace locatrix
