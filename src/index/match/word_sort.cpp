#include "index/match/word_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "sys/thread_team.h"

namespace locatrix {
namespace {

// How many words ahead the passes over the sorted words fetch word bytes.
// Chosen by timing the two passes alone, one thread, on the benchmark's
// 1,000,000 phrases, whose sorted order jumps about the arena: no fetching
// 205 ms, 8 words ahead 181, 16 ahead 170, 32 ahead 164, 64 and 128 ahead
// no better than 32. With 8 threads the distances do not differ.
constexpr std::size_t PREFETCH_DISTANCE = 32;

// The least words for each thread of a sort.
constexpr std::size_t SORT_WORDS_PER_THREAD = std::size_t{1} << 14;

// A word's first SORT_KEY_BYTES bytes, big-endian, zero-padded (no word
// holds a zero byte, so the keys order as the words do), and its id.
constexpr std::size_t SORT_KEY_BYTES = 8;
struct SortKey {
  std::uint64_t key;
  std::uint32_t id;
  std::uint32_t run;  // within sort_by_keys: where the key stands in its run
};

// Threads that sort `words` words and read them in order.
std::size_t sort_threads(std::size_t words, std::size_t build_threads) {
  return std::clamp<std::size_t>(words / SORT_WORDS_PER_THREAD, 1,
                                 std::max<std::size_t>(1, build_threads));
}

std::size_t sort_threads(const MatcherBuilder& builder) {
  return sort_threads(word_count(builder), builder.build_threads);
}

// Parts of the sorted words that the threads take one at a time.
std::size_t sorted_parts(const MatcherBuilder& builder) {
  return std::max<std::size_t>(1, builder.build_threads) * 4;
}

// Passes over the words in sorted order read the arena at random: fetches
// the end of the word 2 * PREFETCH_DISTANCE entries after `j` of `order`,
// and the start of the one PREFETCH_DISTANCE entries after.
void prefetch_ahead(const MatcherBuilder& builder, const UnsetVector<std::uint32_t>& order,
                    std::size_t j) {
  if (j + 2 * PREFETCH_DISTANCE < order.size()) {
    __builtin_prefetch(builder.ends.data() + order[j + 2 * PREFETCH_DISTANCE]);
  }
  if (j + PREFETCH_DISTANCE < order.size()) {
    __builtin_prefetch(builder.bytes.data() + word_begin(builder, order[j + PREFETCH_DISTANCE]));
  }
}

// The SORT_KEY_BYTES bytes of word `id` from byte `from` on, big-endian,
// zero-padded.
std::uint64_t sort_key(const MatcherBuilder& builder, std::uint32_t id, std::size_t from = 0) {
  const std::string_view w = word_text(builder, id);
  std::uint64_t key = 0;
  for (std::size_t k = from; k < from + SORT_KEY_BYTES; ++k) {
    key = key << 8 | (k < w.size() ? static_cast<unsigned char>(w[k]) : 0u);
  }
  return key;
}

// A bucket of more keys than this and than the keys over SPLITS_PER_THREAD
// per thread is cut further before it is sorted.
constexpr std::size_t SPLIT_LEAST_KEYS = 4096;
constexpr std::size_t SPLITS_PER_THREAD = 16;

// Byte order of words that share their first `offset` bytes and whose
// keys hold the next SORT_KEY_BYTES, equal words in id order.
struct KeyLess {
  const MatcherBuilder& builder;
  std::size_t offset;
  bool operator()(const SortKey& a, const SortKey& b) const {
    if (a.key != b.key) return a.key < b.key;
    const std::size_t past = offset + SORT_KEY_BYTES;
    const std::string_view x = word_text(builder, a.id);
    const std::string_view y = word_text(builder, b.id);
    const int c = x.size() <= past || y.size() <= past
                      ? static_cast<int>(x.size()) - static_cast<int>(y.size())
                      : x.substr(past).compare(y.substr(past));
    return c < 0 || (c == 0 && a.id < b.id);
  }
};

// Order by key, then id: the order of KeyLess where the keys differ or
// the words end within them.
bool key_id_less(const SortKey& a, const SortKey& b) {
  return a.key != b.key ? a.key < b.key : a.id < b.id;
}

// How far into its words a sort takes keys anew; past it, runs of equal
// keys are sorted by comparing their words in the arena.
constexpr std::size_t REKEY_LIMIT = 64;
// How many keys ahead taking keys anew fetches the ends of their words,
// and half as many ahead their bytes.
constexpr std::size_t REKEY_FETCH_DISTANCE = 16;

// SortKey::run of a key that is not in a run of equal keys of words that
// go on past them, of the first key of such a run, and of the others.
constexpr std::uint32_t NO_RUN = 0;
constexpr std::uint32_t RUN_FIRST = 1;
constexpr std::uint32_t RUN_NEXT = 2;

// Sorts keys[begin, end), whose words share their first `offset` bytes
// and whose keys hold the next SORT_KEY_BYTES, in KeyLess order: by key
// and id, then each run of equal keys whose words go on past them by keys
// of their next bytes, taken from the arena once a word, all runs in one
// pass, rather than at each comparison. A run of equal keys of words that
// end within them is of equal words, already in id order.
void sort_by_keys(const MatcherBuilder& builder, SortKey* keys, std::size_t begin, std::size_t end,
                  std::size_t offset) {
  std::sort(keys + begin, keys + end, key_id_less);
  bool runs = false;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint64_t key = keys[i].key;
    const bool after = i > begin && keys[i - 1].key == key;
    const bool before = i + 1 < end && keys[i + 1].key == key;
    keys[i].run = (key & 0xff) == 0 ? NO_RUN : after ? RUN_NEXT : before ? RUN_FIRST : NO_RUN;
    runs = runs || keys[i].run != NO_RUN;
  }
  if (!runs) return;
  const std::size_t next = offset + SORT_KEY_BYTES;
  if (next < REKEY_LIMIT) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i + REKEY_FETCH_DISTANCE < end && keys[i + REKEY_FETCH_DISTANCE].run != NO_RUN) {
        __builtin_prefetch(builder.ends.data() + keys[i + REKEY_FETCH_DISTANCE].id);
      }
      const std::size_t ahead = i + REKEY_FETCH_DISTANCE / 2;
      if (ahead < end && keys[ahead].run != NO_RUN) {
        __builtin_prefetch(builder.bytes.data() + word_begin(builder, keys[ahead].id) + next);
      }
      if (keys[i].run != NO_RUN) keys[i].key = sort_key(builder, keys[i].id, next);
    }
  }
  for (std::size_t j = begin; j < end;) {
    if (keys[j].run != RUN_FIRST) {
      ++j;
      continue;
    }
    std::size_t k = j + 1;
    while (k < end && keys[k].run == RUN_NEXT) ++k;
    if (next < REKEY_LIMIT) {
      sort_by_keys(builder, keys, j, k, next);
    } else {
      std::sort(keys + j, keys + k, KeyLess{builder, offset});
    }
    j = k;
  }
}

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

// Entries of the bucket tables of a sort of `threads` threads over
// `classes` byte classes: a count row per thread and the bucket ends.
std::size_t bucket_table_entries(std::size_t threads, std::size_t classes) {
  const std::size_t buckets = classes * classes;
  return threads * count_row(buckets) + buckets;
}

// The bytes of the sort's bucket tables for `words` words (the team itself
// is counted once, by built_size_bound).
std::size_t sort_bucket_bytes(const MatcherBuilder& builder, std::size_t words) {
  const std::size_t threads = sort_threads(words, builder.build_threads);
  if (threads <= 1) return 0;
  return bucket_table_entries(threads, std::size_t{builder.distinct_bytes} + 1) *
         sizeof(std::uint32_t);
}

// The word ids in byte order of the words, equal words in id order.
UnsetVector<std::uint32_t> sorted_ids(const MatcherBuilder& builder,
                                      const std::array<std::uint8_t, 256>& word_class) {
  const std::size_t threads = sort_threads(builder);
  const std::size_t words = word_count(builder);
  // Unset, so that the threads that place the keys touch their pages first.
  const std::unique_ptr<SortKey[]> keys(new SortKey[words]);
  UnsetVector<std::uint32_t> order(words);
  if (threads <= 1) {
    for (std::uint32_t id = 0; id < words; ++id) keys[id] = {sort_key(builder, id), id, NO_RUN};
    sort_by_keys(builder, keys.get(), 0, words, 0);
    for (std::size_t j = 0; j < words; ++j) order[j] = keys[j].id;
    return order;
  }
  const std::size_t classes = std::size_t{builder.distinct_bytes} + 1;
  const std::size_t buckets = classes * classes;
  const std::unique_ptr<std::uint32_t[]> tables(
      new std::uint32_t[bucket_table_entries(threads, classes)]);
  std::uint32_t* bucket_end = tables.get() + threads * count_row(buckets);
  // The counts, spent once the keys are placed, hold the stack of tasks.
  SortWork work{builder,
                keys.get(),
                bucket_end,
                buckets,
                tables.get(),
                threads * count_row(buckets) / 3,
                std::max(SPLIT_LEAST_KEYS, words / (threads * SPLITS_PER_THREAD)),
                {0},
                {0},
                {},
                0};
  BucketSort sort{builder,      word_class,   classes,    words, keys.get(),
                  order.data(), tables.get(), bucket_end, work};
  run_team(threads, sort);
  return order;
}

// Reads the words of sorted.order from the arena into the rest of
// `sorted`, with the threads that sort them, each taking parts of the
// order: one pass measures the parts, so that the next knows where each
// part's fresh bytes go.
void read_sorted(const MatcherBuilder& builder, SortedWords& sorted) {
  const UnsetVector<std::uint32_t>& order = sorted.order;
  const std::size_t words = order.size();
  sorted.shared.resize(words);
  sorted.length.resize(words);
  const std::size_t parts = sorted_parts(builder);
  std::vector<std::size_t> fresh_at(parts + 1, 0);
  auto part_begin = [&](std::size_t p) { return words * p / parts; };
  // Each part: the prefixes and lengths, then the count of its fresh bytes.
  auto measure = [&](const TeamMember& member) {
    for (std::size_t p = member.index; p < parts; p += member.size) {
      std::string_view before =
          part_begin(p) == 0 ? std::string_view{} : word_text(builder, order[part_begin(p) - 1]);
      std::size_t fresh = 0;
      for (std::size_t j = part_begin(p); j < part_begin(p + 1); ++j) {
        prefetch_ahead(builder, order, j);
        const std::string_view w = word_text(builder, order[j]);
        const std::size_t shared = common_prefix(before, w);
        sorted.shared[j] = static_cast<std::uint32_t>(shared);
        sorted.length[j] = static_cast<std::uint32_t>(w.size());
        fresh += w.size() - shared;
        before = w;
      }
      fresh_at[p + 1] = fresh;
    }
  };
  const std::size_t team = sort_threads(builder);
  run_team(team, measure);
  for (std::size_t p = 0; p < parts; ++p) fresh_at[p + 1] += fresh_at[p];
  sorted.fresh.resize(fresh_at[parts]);
  auto copy_fresh = [&](const TeamMember& member) {
    for (std::size_t p = member.index; p < parts; p += member.size) {
      unsigned char* out = sorted.fresh.data() + fresh_at[p];
      for (std::size_t j = part_begin(p); j < part_begin(p + 1); ++j) {
        prefetch_ahead(builder, order, j);
        const std::string_view w = word_text(builder, order[j]);
        out = std::copy(w.begin() + sorted.shared[j], w.end(), out);
      }
    }
  };
  run_team(team, copy_fresh);
}

}  // namespace

SortedWords sort_words(const MatcherBuilder& builder,
                       const std::array<std::uint8_t, 256>& word_class) {
  SortedWords sorted;
  sorted.order = sorted_ids(builder, word_class);
  read_sorted(builder, sorted);
  return sorted;
}

std::size_t sort_peak_bytes(const MatcherBuilder& builder) {
  return sort_peak_bytes(builder, word_count(builder));
}

std::size_t sort_peak_bytes(const MatcherBuilder& builder, std::size_t words) {
  return words * (sizeof(SortKey) + sizeof(std::uint32_t)) + sort_bucket_bytes(builder, words);
}

std::size_t sorted_words_bytes(std::size_t words, std::size_t states) {
  return words * 2 * sizeof(std::uint32_t) + states;
}

std::size_t sorted_parts_bytes(const MatcherBuilder& builder) {
  return (sorted_parts(builder) + 1) * sizeof(std::size_t);
}

}  // namespace locatrix
