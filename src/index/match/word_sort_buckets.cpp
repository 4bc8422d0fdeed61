#include "index/match/word_sort_buckets.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "sys/thread_team.h"

namespace locatrix {
namespace {

// A bucket of more keys than this and than the keys over SPLITS_PER_THREAD
// per thread is cut further before it is sorted.
constexpr std::size_t SPLIT_LEAST_KEYS = 4096;
constexpr std::size_t SPLITS_PER_THREAD = 16;

// Cuts keys[begin, end), whose keys share their first `depth` bytes, in
// place into runs by their byte `depth` (0 for the zero padding), in byte
// order; gives where each run ends.
std::array<std::uint32_t, 256> cut_by_byte(SortKey* keys, std::uint32_t begin, std::uint32_t end,
                                           std::uint32_t depth) {
  const auto shift = static_cast<unsigned>(8 * (SORT_KEY_BYTES - 1 - depth));
  auto byte_of = [shift](const SortKey& k) {
    return static_cast<std::size_t>(k.key >> shift & 0xff);
  };
  std::array<std::uint32_t, 256> run_end{};
  for (std::uint32_t j = begin; j < end; ++j) ++run_end[byte_of(keys[j])];
  std::array<std::uint32_t, 256> head{};
  std::uint32_t before = begin;
  for (std::size_t b = 0; b < 256; ++b) {
    head[b] = before;
    before += run_end[b];
    run_end[b] = before;
  }
  for (std::size_t b = 0; b < 256; ++b) {
    while (head[b] < run_end[b]) {
      SortKey k = keys[head[b]];
      for (std::size_t t = byte_of(k); t != b; t = byte_of(k)) std::swap(k, keys[head[t]++]);
      keys[head[b]++] = k;
    }
  }
  return run_end;
}

// A range of keys to sort whose keys share their first `depth` bytes.
struct SortTask {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t depth;
};

// The ranges the threads of a bucket sort share out: the buckets in
// order, then the parts of large ones, which wait on a stack in memory the
// sort holds anyway (the bucket counts, spent once the keys are placed).
struct SortWork {
  const MatcherBuilder& builder;
  SortKey* keys;
  const std::uint32_t* bucket_end;
  std::size_t buckets;
  std::uint32_t* stack;
  std::size_t stack_capacity;
  std::size_t split_above;  // keys of a range that is cut by its next byte rather than sorted
  std::atomic<std::size_t> next_bucket;
  std::atomic<std::size_t> busy;  // threads working on a bucket or a stacked task
  std::mutex lock;                // of the stack
  std::size_t stacked = 0;        // tasks on the stack

  // Sorts a task's range, or cuts it and stacks its large runs (sorting
  // them at once when the stack is full).
  void run(SortTask task) {
    if (task.end - task.begin <= split_above || task.depth >= SORT_KEY_BYTES) {
      sort_by_keys(builder, keys, task.begin, task.end, 0);
      return;
    }
    const std::array<std::uint32_t, 256> run_end =
        cut_by_byte(keys, task.begin, task.end, task.depth);
    std::uint32_t begin = task.begin;
    for (std::size_t b = 0; b < 256; ++b) {
      // Run 0 holds the words that end before byte `depth`, all equal:
      // they go in id order.
      const SortTask part{begin, run_end[b],
                          b == 0 ? std::uint32_t{SORT_KEY_BYTES} : task.depth + 1};
      begin = run_end[b];
      if (part.end - part.begin < 2) continue;
      if (part.end - part.begin > split_above && push(part)) continue;
      run(part);
    }
  }

  bool push(const SortTask& task) {
    const std::lock_guard<std::mutex> held(lock);
    if (stacked == stack_capacity) return false;
    std::uint32_t* at = stack + 3 * stacked++;
    at[0] = task.begin;
    at[1] = task.end;
    at[2] = task.depth;
    return true;
  }

  // Takes a stacked task, the thread counted busy with it; else false,
  // with `wait` false when no thread is busy, so that none can stack more.
  bool pop(SortTask& task, bool& wait) {
    const std::lock_guard<std::mutex> held(lock);
    if (stacked == 0) {
      wait = busy.load() > 0;
      return false;
    }
    const std::uint32_t* at = stack + 3 * --stacked;
    task = {at[0], at[1], at[2]};
    ++busy;
    return true;
  }

  // The next bucket, the thread counted busy with it; `buckets` or more
  // when none is left.
  std::size_t claim_bucket() {
    ++busy;
    const std::size_t b = next_bucket++;
    if (b >= buckets) --busy;
    return b;
  }

  void done() { --busy; }

  // Sorts buckets and stacked tasks until none is left.
  void sort(const TeamMember&) {
    for (;;) {
      SortTask task{};
      bool wait = false;
      if (pop(task, wait)) {
        run(task);
        done();
        continue;
      }
      if (const std::size_t b = claim_bucket(); b < buckets) {
        run(SortTask{b == 0 ? 0 : bucket_end[b - 1], bucket_end[b], 2});
        done();
        continue;
      }
      if (!wait) return;
      std::this_thread::yield();
    }
  }
};

// Entries of a thread's row of bucket counts: whole cache lines, so that
// no two threads count on one line.
std::size_t count_row(std::size_t buckets) {
  constexpr std::size_t PER_LINE = CACHE_LINE_SIZE / sizeof(std::uint32_t);
  return (buckets + PER_LINE - 1) / PER_LINE * PER_LINE;
}

// The ids of the words in sorted order, by a team of up to `threads`:
// each member counts the keys of its share of the words by bucket (the
// classes of their first two bytes, in byte order, 0 for the zero
// padding), the members turn the counts into where each member's keys of
// each bucket go, and each makes the keys of its share there; then they
// sort the buckets, cutting a large one further by its next bytes so that
// they share it too, and write the ids of their share of the sorted keys.
struct BucketSort {
  const MatcherBuilder& builder;
  const std::array<std::uint8_t, 256>& word_class;
  std::size_t classes;
  std::size_t words;
  SortKey* keys;              // words, unset until placed
  std::uint32_t* order;       // words, unset until written
  std::uint32_t* counts;      // a count_row per member
  std::uint32_t* bucket_end;  // buckets
  SortWork& work;

  std::size_t bucket_of(std::uint64_t key) const {
    return std::size_t{word_class[key >> 56]} * classes + word_class[(key >> 48) & 0xff];
  }

  void operator()(const TeamMember& member) {
    const std::size_t buckets = work.buckets;
    const std::size_t row = count_row(buckets);
    const Share share = share_of(words, member);
    std::uint32_t* mine = counts + member.index * row;
    std::fill(mine, mine + buckets, 0);
    for (auto id = static_cast<std::uint32_t>(share.begin); id < share.end; ++id) {
      ++mine[bucket_of(sort_key(builder, id))];
    }
    wait_for_team(member);
    const Share my_buckets = share_of(buckets, member);
    for (std::size_t b = my_buckets.begin; b < my_buckets.end; ++b) {
      std::uint32_t total = 0;
      for (std::size_t m = 0; m < member.size; ++m) total += counts[m * row + b];
      bucket_end[b] = total;
    }
    wait_for_team(member);
    if (member.index == 0) {
      for (std::size_t b = 1; b < buckets; ++b) bucket_end[b] += bucket_end[b - 1];
    }
    wait_for_team(member);
    for (std::size_t b = my_buckets.begin; b < my_buckets.end; ++b) {
      std::uint32_t at = b == 0 ? 0 : bucket_end[b - 1];
      for (std::size_t m = 0; m < member.size; ++m) {
        const std::uint32_t count = counts[m * row + b];
        counts[m * row + b] = at;
        at += count;
      }
    }
    wait_for_team(member);
    for (auto id = static_cast<std::uint32_t>(share.begin); id < share.end; ++id) {
      const std::uint64_t key = sort_key(builder, id);
      keys[mine[bucket_of(key)]++] = {key, id, NO_RUN};
    }
    wait_for_team(member);
    work.sort(member);
    wait_for_team(member);
    for (std::size_t j = share.begin; j < share.end; ++j) order[j] = keys[j].id;
  }
};

}  // namespace

std::size_t bucket_table_entries(std::size_t threads, std::size_t classes) {
  const std::size_t buckets = classes * classes;
  return threads * count_row(buckets) + buckets;
}

void sort_in_buckets(const MatcherBuilder& builder, const std::array<std::uint8_t, 256>& word_class,
                     std::size_t threads, SortKey* keys, UnsetVector<std::uint32_t>& order) {
  const std::size_t words = word_count(builder);
  const std::size_t classes = std::size_t{builder.distinct_bytes} + 1;
  const std::size_t buckets = classes * classes;
  const std::unique_ptr<std::uint32_t[]> tables(
      new std::uint32_t[bucket_table_entries(threads, classes)]);
  std::uint32_t* bucket_end = tables.get() + threads * count_row(buckets);
  // The counts, spent once the keys are placed, hold the stack of tasks.
  SortWork work{builder,
                keys,
                bucket_end,
                buckets,
                tables.get(),
                threads * count_row(buckets) / 3,
                std::max(SPLIT_LEAST_KEYS, words / (threads * SPLITS_PER_THREAD)),
                {0},
                {0},
                {},
                0};
  BucketSort sort{builder,      word_class,   classes,    words, keys,
                  order.data(), tables.get(), bucket_end, work};
  run_team(threads, sort);
}

}  // namespace locatrix
