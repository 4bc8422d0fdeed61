#include "index/match/word_matcher.h"

#include <algorithm>
#include <cassert>

#include "index/match/matcher_build.h"
#include "index/match/word_sort.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// The least words for each thread that lays out the trie, and the ranges
// of sorted words per thread, taken one at a time.
constexpr std::size_t LAYOUT_WORDS_PER_THREAD = std::size_t{1} << 14;
constexpr std::size_t LAYOUT_RANGES_PER_THREAD = 4;

// Bytes of the trie's levels and range rows (see Trie).
std::size_t trie_bytes(const LayoutRanges& r) {
  return (1 + (r.ranges + 1) + r.team) * r.depths * sizeof(std::uint32_t) +
         2 * r.ranges * sizeof(std::size_t);
}

// Bytes that build_matcher allocates for a shape, `words` words and the
// longest word, the working arrays included; `sort_peak`: what sorting
// holds.
std::size_t bytes_of(const BuildShape& s, std::size_t words, const LayoutRanges& ranges,
                     std::size_t sort_peak) {
  std::size_t bytes = s.dense_states * (s.classes + 1) * sizeof(std::uint32_t);  // rows, heads
  if (s.compact_states > 0) {
    bytes += (s.compact_states + 1) * sizeof(CompactState) + s.compact_states +
             (s.compact_states / 32 + 1) * sizeof(OwnBlock);
  }
  // owned and repeated: a word without an equal takes an entry of owned,
  // a run of k > 1 equal words one and k of repeated, 8 + 4k <= 8k bytes.
  static_assert(sizeof(OwnEntry) == 2 * sizeof(std::uint32_t));
  bytes += words * sizeof(OwnEntry);
  bytes += words * sizeof(std::uint32_t);  // word_end
  bytes += words * sizeof(std::uint32_t);  // order
  bytes += sorted_words_bytes(words, s.dense_states + s.compact_states);
  // Sorting holds the keys and the order alone.
  bytes = std::max(bytes, sort_peak);
  bytes += trie_bytes(ranges);
  // first children, labels and failure links of the dense states
  bytes += (s.dense_states + 1) * sizeof(std::uint32_t) + s.dense_states +
           s.dense_states * sizeof(std::uint32_t);
  return bytes + 2 * sizeof(std::uint32_t);  // the root of an empty matcher, replaced
}

// Byte classes: the bytes of the words numbered from 1 in byte order, so
// that labels sorted by byte are sorted by class; class 0 holds the bytes
// of no word. Sets m.byte_class and m.classes (under Fold::ascii 'A'-'Z'
// take the classes of 'a'-'z') and returns the classes of the word bytes.
std::array<std::uint8_t, 256> byte_classes(const MatcherBuilder& builder, Fold fold,
                                           WordMatcher& m) {
  std::array<std::uint8_t, 256> word_class{};
  std::uint32_t classes = 1;
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (builder.byte_used[byte]) word_class[byte] = static_cast<std::uint8_t>(classes++);
  }
  m.byte_class = word_class;
  if (fold == Fold::ascii) {
    for (std::size_t byte = 'A'; byte <= 'Z'; ++byte) {
      assert(!builder.byte_used[byte] && "words must be lowered under Fold::ascii");
      m.byte_class[byte] = word_class[byte + 0x20];
    }
  }
  m.classes = classes;
  return word_class;
}

}  // namespace

BuildShape shape_of(const MatcherBuilder& builder, std::size_t states) {
  BuildShape s{};
  s.classes = std::size_t{builder.distinct_bytes} + 1;
  const std::size_t row_bytes = (s.classes + 1) * sizeof(std::uint32_t);
  s.dense_states = std::min(states, std::max<std::size_t>(1, builder.dense_limit / row_bytes));
  s.compact_states = states - s.dense_states;
  return s;
}

LayoutRanges ranges_of(std::size_t words, std::size_t longest, std::size_t build_threads) {
  LayoutRanges r;
  r.depths = longest + 2;
  r.team = std::clamp<std::size_t>(words / LAYOUT_WORDS_PER_THREAD, 1,
                                   std::max<std::size_t>(1, build_threads));
  if (r.team > 1) {
    r.ranges = std::clamp<std::size_t>(words / r.depths, 1, r.team * LAYOUT_RANGES_PER_THREAD);
    r.team = std::min(r.team, r.ranges);
  }
  return r;
}

std::size_t built_size_bound(const MatcherBuilder& builder) {
  return built_size_bound(builder, 0, 0);
}

std::size_t built_size_bound(const MatcherBuilder& builder, std::size_t more_words,
                             std::size_t more_states) {
  const std::size_t words = word_count(builder) + more_words;
  return sizeof(WordMatcher) +
         bytes_of(shape_of(builder, builder.state_bound + more_states), words,
                  ranges_of(words, builder.longest, builder.build_threads),
                  sort_peak_bytes(builder, words)) +
         sorted_parts_bytes(builder) + team_bytes(builder.build_threads);
}

WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold) {
  WordMatcher m;
  const std::array<std::uint8_t, 256> word_class = byte_classes(builder, fold, m);
  SortedWords sorted = sort_words(builder, word_class);
  const LayoutRanges cut = ranges_of(sorted.order.size(), builder.longest, builder.build_threads);
  Trie trie{sorted,
            cut,
            std::vector<std::uint32_t>(cut.depths, 0),
            std::vector<std::uint32_t>((cut.ranges + 1) * cut.depths, 0),
            std::vector<std::size_t>(cut.ranges),
            std::vector<std::size_t>(cut.ranges),
            std::vector<std::uint32_t>(cut.team * cut.depths)};
  const LevelCounts counts = count_levels(trie);
  assert(counts.states <= builder.state_bound);
  MatcherBuild b{m, trie, word_class, counts.states, 0, 0, {}, {}, {}, {}};
  allocate_states(builder, counts, b);
  lay_out_trie(b, counts);
  link_failures(b, builder.build_threads);
  return m;
}

std::size_t matcher_bytes(const WordMatcher& m) {
  return sizeof m + (m.dense.capacity() + m.dense_head.capacity()) * sizeof(std::uint32_t) +
         m.compact.capacity() * sizeof(CompactState) + m.label.capacity() +
         m.blocks.capacity() * sizeof(OwnBlock) + m.owned.capacity() * sizeof(OwnEntry) +
         m.repeated.capacity() * sizeof(std::uint32_t);
}

}  // namespace locatrix
