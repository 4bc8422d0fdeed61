#include "index/book/heading_sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "index/book/heading_record.h"
#include "index/hits/varint.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// Of a share, what the records' bytes may take; their places take the rest.
constexpr std::size_t ARENA_PARTS = 3;
constexpr std::size_t SHARE_PARTS = 4;

// The least block of a run's reader.
constexpr std::size_t MIN_MERGE_BLOCK = std::size_t{4} * 1024;

std::uint64_t key_prefix(std::string_view key) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), sizeof bytes));
  std::uint64_t prefix = 0;
  for (const unsigned char byte : bytes) prefix = (prefix << 8) | byte;
  return prefix;
}

std::string_view key_of(const HeadingSort& sort, const SortPlace& place) {
  return std::string_view(sort.arena).substr(place.at + place.key_at, place.key_size);
}

std::string_view record_of(const HeadingSort& sort, const SortPlace& place) {
  return std::string_view(sort.arena).substr(place.at, place.size);
}

// Buckets the places are cut into for a sort by several threads, and the
// bits of a prefix that choose a bucket.
constexpr std::size_t SORT_BUCKET_BITS = 12;
constexpr std::size_t SORT_BUCKETS = std::size_t{1} << SORT_BUCKET_BITS;

// Ranges of buckets per thread, so that a thread with a large one is not
// waited for long.
constexpr std::size_t SORT_TASKS_PER_THREAD = 8;

// The order of two places held.
struct PlaceOrder {
  const HeadingSort* sort;
  bool operator()(const SortPlace& a, const SortPlace& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return record_before(key_of(*sort, a), a.place, key_of(*sort, b), b.place);
  }
};

// The bucket of a prefix: its bits from the first that is not the same in
// every place held, SORT_BUCKET_BITS of them; a bucket's places all come
// before the next one's.
struct Bucketing {
  std::uint64_t low = 0;  // the least prefix
  unsigned shift = 0;
  std::size_t operator()(std::uint64_t prefix) const {
    return static_cast<std::size_t>((prefix - low) >> shift);
  }
};

Bucketing bucketing_of(const std::vector<SortPlace>& places) {
  std::uint64_t low = UINT64_MAX;
  std::uint64_t high = 0;
  for (const SortPlace& place : places) {
    low = std::min(low, place.prefix);
    high = std::max(high, place.prefix);
  }
  unsigned shift = 0;
  while (shift < 64 && ((high - low) >> shift) >= SORT_BUCKETS) ++shift;
  return Bucketing{low, shift};
}

// Sorts the places held on up to `threads` threads.
void sort_in_buckets(HeadingSort& sort, std::size_t threads) {
  std::vector<SortPlace>& places = sort.places;
  const Bucketing bucket = bucketing_of(places);
  std::vector<std::size_t> ends(SORT_BUCKETS, 0);
  for (const SortPlace& place : places) ++ends[bucket(place.prefix)];
  std::size_t total = 0;
  for (std::size_t& end : ends) {
    total += end;
    end = total;
  }
  // Each place swapped into its bucket, the buckets filled from their
  // starts.
  std::vector<std::size_t> next(SORT_BUCKETS, 0);
  for (std::size_t b = 1; b < SORT_BUCKETS; ++b) next[b] = ends[b - 1];
  for (std::size_t b = 0; b < SORT_BUCKETS; ++b) {
    while (next[b] < ends[b]) {
      const std::size_t target = bucket(places[next[b]].prefix);
      if (target == b) {
        ++next[b];
      } else {
        std::swap(places[next[b]], places[next[target]++]);
      }
    }
  }
  // The buckets in ranges of about the same size, each sorted by one thread.
  std::vector<std::size_t> cuts{0};
  const std::size_t task =
      std::max<std::size_t>(places.size() / (threads * SORT_TASKS_PER_THREAD), 1);
  for (std::size_t b = 0; b < SORT_BUCKETS; ++b) {
    if (ends[b] - cuts.back() >= task || b + 1 == SORT_BUCKETS) cuts.push_back(ends[b]);
  }
  std::atomic<std::size_t> next_task{0};
  const PlaceOrder order{&sort};
  auto job = [&](const TeamMember&) {
    for (std::size_t t = next_task.fetch_add(1); t + 1 < cuts.size(); t = next_task.fetch_add(1)) {
      std::sort(places.begin() + static_cast<long>(cuts[t]),
                places.begin() + static_cast<long>(cuts[t + 1]), order);
    }
  };
  run_team(std::min(threads, cuts.size() - 1), job);
}

void sort_places(HeadingSort& sort) {
  if (sort.threads > 1 && sort.places.size() >= PARALLEL_SORT_PLACES) {
    sort_in_buckets(sort, sort.threads);
    return;
  }
  std::sort(sort.places.begin(), sort.places.end(), PlaceOrder{&sort});
}

// Appends `record` to `spill` as a run holds it.
void put_run_record(BookSpill& spill, std::string_view record) {
  SpillSink sink{spill};
  put_varint(sink, record.size());
  append_spill(spill, record);
}

// Sorts the records held and writes them out as a run.
void write_run(HeadingSort& sort) {
  sort_places(sort);
  SortRun run{spill_size(sort.runs), 0};
  for (const SortPlace& place : sort.places) put_run_record(sort.runs, record_of(sort, place));
  run.end = spill_size(sort.runs);
  sort.run_ranges.push_back(run);
  sort.arena.clear();
  sort.places.clear();
  if (sort.runs.failed) sort.failed = true;
}

// Reads the next record of `input`; false when its run is done or a read
// failed (its reader then failed).
bool advance(MergeInput& input) {
  if (reader_done(input.reader)) return false;
  std::uint64_t size = 0;
  if (!next_spill_varint(input.reader, size) ||
      !next_spill_bytes(input.reader, static_cast<std::size_t>(size), input.record)) {
    return false;
  }
  if (!record_order(input.record, input.key, input.place)) {
    input.reader.failed = true;
    return false;
  }
  return true;
}

// Orders the heap so that its first input holds the least record.
struct HeapOrder {
  const std::vector<MergeInput>* inputs;
  bool operator()(std::size_t a, std::size_t b) const {
    const MergeInput& x = (*inputs)[a];
    const MergeInput& y = (*inputs)[b];
    return record_before(y.key, y.place, x.key, x.place);
  }
};

// Starts merging `runs` of `spill` into `sorted`, each read with a block
// of `block` bytes.
bool start_merge(const BookSpill& spill, const std::vector<SortRun>& runs, std::size_t block,
                 SortedRecords& sorted) {
  sorted.merging = true;
  sorted.inputs.clear();
  sorted.heap.clear();
  sorted.taken = SIZE_MAX;
  sorted.inputs.reserve(runs.size());
  for (const SortRun& run : runs) {
    MergeInput& input = sorted.inputs.emplace_back();
    input.reader = read_spill_range(spill, run.begin, run.end, block);
  }
  for (std::size_t i = 0; i < sorted.inputs.size(); ++i) {
    if (advance(sorted.inputs[i])) {
      sorted.heap.push_back(i);
    } else if (sorted.inputs[i].reader.failed) {
      sorted.failed = true;
      return false;
    }
  }
  std::make_heap(sorted.heap.begin(), sorted.heap.end(), HeapOrder{&sorted.inputs});
  return true;
}

// The next record of a merge, as next_sorted gives it.
bool next_merged(SortedRecords& sorted, std::string_view& record) {
  const HeapOrder order{&sorted.inputs};
  if (sorted.taken != SIZE_MAX) {
    MergeInput& input = sorted.inputs[sorted.taken];
    if (advance(input)) {
      sorted.heap.push_back(sorted.taken);
      std::push_heap(sorted.heap.begin(), sorted.heap.end(), order);
    } else if (input.reader.failed) {
      sorted.failed = true;
    }
    sorted.taken = SIZE_MAX;
  }
  if (sorted.failed || sorted.heap.empty()) return false;
  std::pop_heap(sorted.heap.begin(), sorted.heap.end(), order);
  sorted.taken = sorted.heap.back();
  sorted.heap.pop_back();
  record = sorted.inputs[sorted.taken].record;
  return true;
}

std::size_t merge_block(std::size_t read_share, std::size_t runs) {
  return std::clamp(read_share / std::max<std::size_t>(runs, 1), MIN_MERGE_BLOCK, SPILL_BLOCK);
}

// Merges the runs of `sort`, MAX_MERGE_RUNS at a time, into fewer runs
// of a new spill, until at most MAX_MERGE_RUNS are left.
bool merge_rounds(HeadingSort& sort, std::size_t read_share) {
  while (sort.run_ranges.size() > MAX_MERGE_RUNS) {
    BookSpill merged;
    std::vector<SortRun> merged_runs;
    const std::size_t block = merge_block(read_share, MAX_MERGE_RUNS);
    for (std::size_t first = 0; first < sort.run_ranges.size(); first += MAX_MERGE_RUNS) {
      const std::size_t last = std::min(first + MAX_MERGE_RUNS, sort.run_ranges.size());
      const std::vector<SortRun> group(sort.run_ranges.begin() + static_cast<long>(first),
                                       sort.run_ranges.begin() + static_cast<long>(last));
      SortedRecords sorted;
      sorted.sort = &sort;
      if (!start_merge(sort.runs, group, block, sorted)) return false;
      SortRun run{spill_size(merged), 0};
      std::string_view record;
      while (next_merged(sorted, record)) put_run_record(merged, record);
      if (sorted.failed || merged.failed) return false;
      run.end = spill_size(merged);
      merged_runs.push_back(run);
    }
    sort.runs = std::move(merged);
    sort.run_ranges = std::move(merged_runs);
  }
  return true;
}

}  // namespace

bool add_sorted_record(HeadingSort& sort, std::string_view record) {
  if (sort.failed) return false;
  std::string_view key;
  std::uint64_t place = 0;
  if (!record_order(record, key, place) || record.size() > UINT32_MAX) {
    sort.failed = true;
    return false;
  }
  const std::size_t share = std::max(sort.share, MIN_SORT_SHARE);
  const std::size_t arena_room = share / SHARE_PARTS * ARENA_PARTS;
  const std::size_t place_room = (share - arena_room) / sizeof(SortPlace);
  if (sort.arena.capacity() < arena_room) sort.arena.reserve(arena_room);
  if (sort.places.capacity() < place_room) sort.places.reserve(place_room);
  const bool full =
      sort.arena.size() + record.size() > arena_room || sort.places.size() == place_room;
  if (full && !sort.places.empty()) write_run(sort);
  SortPlace held;
  held.prefix = key_prefix(key);
  held.at = sort.arena.size();
  held.size = static_cast<std::uint32_t>(record.size());
  held.key_at = static_cast<std::uint32_t>(key.data() - record.data());
  held.key_size = static_cast<std::uint32_t>(key.size());
  held.place = place;
  sort.arena += record;
  sort.places.push_back(held);
  return !sort.failed;
}

bool start_sorted(HeadingSort& sort, SortedRecords& sorted, std::size_t read_share) {
  sorted = SortedRecords{};
  sorted.sort = &sort;
  if (sort.failed) return false;
  if (sort.run_ranges.empty()) {
    sort_places(sort);
    return true;
  }
  if (!sort.places.empty()) write_run(sort);
  // The records now stand in the runs alone.
  sort.arena = std::string();
  sort.places = std::vector<SortPlace>();
  if (sort.failed || !merge_rounds(sort, read_share)) {
    sort.failed = true;
    return false;
  }
  return start_merge(sort.runs, sort.run_ranges, merge_block(read_share, sort.run_ranges.size()),
                     sorted);
}

bool next_sorted(SortedRecords& sorted, std::string_view& record) {
  if (sorted.merging) return next_merged(sorted, record);
  const HeadingSort& sort = *sorted.sort;
  if (sorted.next_place == sort.places.size()) return false;
  record = record_of(sort, sort.places[sorted.next_place++]);
  return true;
}

}  // namespace locatrix
