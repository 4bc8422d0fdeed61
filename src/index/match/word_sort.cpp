#include "index/match/word_sort.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "index/match/word_sort_buckets.h"
#include "index/match/word_sort_keys.h"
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
  sort_in_buckets(builder, word_class, threads, keys.get(), order);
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
