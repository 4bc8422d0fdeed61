#include "index/hits/hit_store.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "sys/temp_file.h"

namespace locatrix {
namespace {

// Bytes the store holds for the entry of each run, held or spilled: the
// list of runs, which is at most twice their number, and the old list
// while it grows.
std::size_t entry_bytes() { return 3 * sizeof(HitRun); }

// Bytes the store holds for a run of `length` bytes held in memory: its
// bytes, its part_start and its entry.
std::size_t held_run_bytes(const HitStore& store, std::size_t length) {
  return length + (store.partitions + 1) * sizeof(std::uint32_t) + entry_bytes();
}

// Counts the parts of a run that spills, with part_start `part_start`, in
// the store's spilled bytes, whose list is made, and counted, with the
// first. Call with store.lock held.
void count_spilled(HitStore& store, const std::uint32_t* part_start) {
  const std::size_t partitions = store.partitions;
  if (store.spilled_bytes.size() != partitions) {
    store.spilled_bytes.assign(partitions, 0);
    store.memory_bytes += partitions * sizeof(std::uint64_t);
  }
  for (std::size_t p = 0; p < partitions; ++p) {
    store.spilled_bytes[p] += part_start[p + 1] - part_start[p];
  }
  ++store.spilled_runs;
}

// Writes runs held in memory to the spill file, the latest first, and frees
// their bytes, until the store is within its share or holds none, so that
// the entries of the runs that spill stay within the share too. False when
// a write fails. Call with store.lock held.
bool spill_held_runs(HitStore& store) {
  for (std::size_t r = store.runs.size(); r > 0 && store.memory_bytes > store.memory_share; --r) {
    HitRun& run = store.runs[r - 1];
    if (run.spilled) continue;
    const int fd = store.spill_fd.get();
    const std::size_t directory = run.part_start.size() * sizeof(std::uint32_t);
    const auto length = static_cast<std::size_t>(run.length);
    if (!pwrite_all(fd, run.part_start.data(), directory, store.spill_size) ||
        !pwrite_all(fd, run.bytes.data(), length, store.spill_size + directory)) {
      return false;
    }
    run.spilled = true;
    run.file_offset = store.spill_size;
    store.spill_size += directory + length;
    count_spilled(store, run.part_start.data());
    store.memory_bytes -= held_run_bytes(store, length) - entry_bytes();
    std::vector<unsigned char>().swap(run.bytes);
    std::vector<std::uint32_t>().swap(run.part_start);
  }
  return true;
}

}  // namespace

bool open_spill_file(HitStore& store) {
  if (!store.spill_fd.is_open()) store.spill_fd = open_anonymous_file();
  return store.spill_fd.is_open();
}

namespace {

// Adds the words of `run` with HEAVY_RUN_PIECES hits or more to the
// store's heavy words, while there is room; with the store's lock held.
void note_heavy_words(HitStore& store, const std::array<HeavyWord, MAX_HEAVY_WORDS>& found,
                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    HeavyWord* known = std::find_if(store.heavy.begin(), store.heavy.begin() + store.heavy_count,
                                    [&](const HeavyWord& h) { return h.word == found[i].word; });
    if (known != store.heavy.begin() + store.heavy_count) {
      known->pieces += found[i].pieces;
    } else if (store.heavy_count < MAX_HEAVY_WORDS) {
      store.heavy[store.heavy_count++] = found[i];
    }
  }
}

// The words of the sorted run with HEAVY_RUN_PIECES hits or more, the
// first MAX_HEAVY_WORDS of them; gives how many.
std::size_t find_heavy_words(const SortedRun& run, std::array<HeavyWord, MAX_HEAVY_WORDS>& found) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + HEAVY_RUN_PIECES <= run.count && count < MAX_HEAVY_WORDS) {
    const HitEvent word_bits = run.events[i] >> PIECE_BITS;
    const bool heavy = run.events[i + HEAVY_RUN_PIECES - 1] >> PIECE_BITS == word_bits;
    // The first event of the next word, found by halving: within the
    // next HEAVY_RUN_PIECES events when this word is not heavy.
    const HitEvent* end = std::upper_bound(
        run.events + i, run.events + (heavy ? run.count : i + HEAVY_RUN_PIECES), word_bits,
        [](HitEvent bits, HitEvent event) { return bits < event >> PIECE_BITS; });
    const auto next = static_cast<std::size_t>(end - run.events);
    if (heavy) found[count++] = HeavyWord{static_cast<std::uint32_t>(word_bits), next - i};
    i = next;
  }
  return count;
}

}  // namespace

bool add_run(HitStore& store, std::uint32_t chunk, std::uint32_t sequence, HitEvent* events,
             std::size_t count, HitEvent* scratch, std::span<std::uint32_t> counts) {
  if (count == 0) return true;
  const std::size_t partitions = store.partitions;
  std::vector<std::uint32_t> part_start(partitions + 1);
  const StagedRun staged_run = sort_and_stage(events, scratch, count, store.partition_words,
                                              partitions, part_start.data(), counts);
  const SortedRun& sorted_run = staged_run.sorted;
  const std::span<unsigned char> staging = staged_run.staging;
  std::array<HeavyWord, MAX_HEAVY_WORDS> heavy;
  const std::size_t heavy_count = find_heavy_words(sorted_run, heavy);

  HitRun run;
  run.chunk = chunk;
  run.sequence = sequence;
  run.length = staged_run.length;
  const bool staged = staged_run.staged;
  const std::size_t directory = part_start.size() * sizeof(std::uint32_t);
  const std::size_t held = held_run_bytes(store, static_cast<std::size_t>(run.length));
  {
    const std::lock_guard<std::mutex> guard(store.lock);
    note_heavy_words(store, heavy, heavy_count);
    if (store.memory_bytes + held <= store.memory_share) {
      store.memory_bytes += held;
    } else {
      if (!open_spill_file(store)) return false;
      run.spilled = true;
      run.file_offset = store.spill_size;
      store.spill_size += directory + run.length;
      store.memory_bytes += entry_bytes();
      count_spilled(store, part_start.data());
      if (!spill_held_runs(store)) return false;
    }
    // Room for the run's entry now, so that storing it cannot fail later.
    if (store.runs.size() == store.runs.capacity()) {
      store.runs.reserve(std::max<std::size_t>(1, 2 * store.runs.capacity()));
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
      if (staged) {
        run.bytes.assign(staging.data(), staging.data() + length);
      } else {
        run.bytes.resize(length);
      }
    } catch (const std::bad_alloc&) {
      const std::lock_guard<std::mutex> guard(store.lock);
      store.memory_bytes -= held;
      return false;
    }
    if (!staged) encode_run_into(sorted_run, run.bytes);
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
