#include "index/hits/hit_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "sys/temp_file.h"

namespace locatrix {
namespace {

// Bytes the store holds per run besides the bytes of a run in memory.
std::size_t run_overhead_bytes(const HitStore& store, bool spilled) {
  // The list of runs at twice their number, and the old list while it grows.
  return 3 * sizeof(HitRun) + (spilled ? 0 : (store.partitions + 1) * sizeof(std::uint32_t));
}

}  // namespace

bool open_spill_file(HitStore& store) {
  if (!store.spill_fd.is_open()) store.spill_fd = open_anonymous_file();
  return store.spill_fd.is_open();
}

bool add_run(HitStore& store, std::uint32_t chunk, std::uint32_t sequence, HitEvent* events,
             std::size_t count, HitEvent* scratch) {
  if (count == 0) return true;
  const HitEvent* sorted = sort_by_word(events, scratch, count);
  // The encoding is staged in the buffer the sort left free.
  const std::span<unsigned char> staging{
      reinterpret_cast<unsigned char*>(sorted == events ? scratch : events),
      count * sizeof(HitEvent)};
  const std::size_t partitions = store.partitions;
  const SortedRun sorted_run{sorted, count, store.partition_words, partitions};

  HitRun run;
  run.chunk = chunk;
  run.sequence = sequence;
  std::vector<std::uint32_t> part_start(partitions + 1);
  run.length = encode_run(sorted_run, staging, part_start.data());
  const bool staged = run.length <= staging.size();
  const std::size_t directory = part_start.size() * sizeof(std::uint32_t);
  const std::size_t held = static_cast<std::size_t>(run.length) + run_overhead_bytes(store, false);
  {
    const std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory_bytes + held <= store.memory_share) {
      store.memory_bytes += held;
    } else {
      if (!open_spill_file(store)) return false;
      run.spilled = true;
      run.file_offset = store.spill_size;
      store.spill_size += directory + run.length;
      store.memory_bytes += run_overhead_bytes(store, true);
      ++store.spilled_runs;
      if (store.spilled_bytes.size() != partitions) store.spilled_bytes.assign(partitions, 0);
      for (std::size_t p = 0; p < partitions; ++p) {
        store.spilled_bytes[p] += part_start[p + 1] - part_start[p];
      }
    }
    // Room for the run's entry now, so that storing it cannot fail later.
    if (store.runs.size() == store.runs.capacity()) {
      store.runs.reserve(std::max<std::size_t>(16, 2 * store.runs.capacity()));
    }
  }
  const auto length = static_cast<std::size_t>(run.length);
  if (run.spilled) {
    const int fd = store.spill_fd.get();
    if (!pwrite_all(fd, reinterpret_cast<const unsigned char*>(part_start.data()), directory,
                    run.file_offset)) {
      return false;
    }
    const std::uint64_t at = run.file_offset + directory;
    if (staged) {
      if (!pwrite_all(fd, staging.data(), length, at)) return false;
    } else if (!write_run(sorted_run, fd, at, staging)) {
      return false;
    }
  } else {
    try {
      run.bytes.resize(length);
    } catch (const std::bad_alloc&) {
      const std::lock_guard<std::mutex> guard(store.lock);
      store.memory_bytes -= held;
      return false;
    }
    if (staged) {
      std::memcpy(run.bytes.data(), staging.data(), length);
    } else {
      encode_run_into(sorted_run, run.bytes);
    }
    run.part_start = std::move(part_start);
  }
  const std::lock_guard<std::mutex> guard(store.lock);
  store.runs.push_back(std::move(run));
  return true;
}

void order_runs(HitStore& store, std::size_t chunk_limit) {
  std::vector<HitRun>& runs = store.runs;
  std::sort(runs.begin(), runs.end(), [](const HitRun& a, const HitRun& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.sequence < b.sequence;
  });
  while (!runs.empty() && runs.back().chunk >= chunk_limit) runs.pop_back();
}

}  // namespace locatrix
