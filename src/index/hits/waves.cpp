#include "index/hits/waves.h"

namespace locatrix {
namespace {

// Bytes of the part_start values of one spilled run that a wave of
// partitions [first, end) holds.
std::size_t directory_bytes(std::size_t first, std::size_t end) {
  return (end - first + 1) * sizeof(std::uint32_t);
}

// Gives `v` `n` elements, freeing what it holds first when it must grow, so
// that old and new storage are never held at once.
template <class T>
void resize_fresh(std::vector<T>& v, std::size_t n) {
  if (n > v.capacity()) std::vector<T>().swap(v);
  v.resize(n);
}

// Bytes that load_wave allocates for partitions [first, end).
std::size_t wave_bytes(const HitStore& store, std::size_t first, std::size_t end) {
  std::size_t bytes = store.runs.size() * 2 * sizeof(std::size_t) +
                      store.spilled_runs * directory_bytes(first, end);
  if (!store.spilled_bytes.empty()) {
    for (std::size_t p = first; p < end; ++p) {
      bytes += static_cast<std::size_t>(store.spilled_bytes[p]);
    }
  }
  return bytes;
}

}  // namespace

std::vector<std::size_t> plan_waves(const HitStore& store, std::size_t most) {
  std::vector<std::size_t> ends;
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
  wave.first = first;
  wave.end = end;
  wave.streamed = end == first + 1 && wave_bytes(store, first, end) > most;
  const std::size_t runs = store.runs.size();
  resize_fresh(wave.run_offset, runs);
  resize_fresh(wave.dir_offset, runs);
  resize_fresh(wave.dirs, store.spilled_runs * (end - first + 1));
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
  resize_fresh(wave.bytes, total);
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
