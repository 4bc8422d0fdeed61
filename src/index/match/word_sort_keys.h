// The keys the words are sorted by, internal to the sort (word_sort.h):
// a word's bytes, SORT_KEY_BYTES at a time, in one number, so that most
// comparisons look at the keys alone and few go to the arena; and the
// sort of a range of keys in the byte order of their words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/match/matcher_builder.h"

namespace locatrix {

// A word's first SORT_KEY_BYTES bytes, big-endian, zero-padded (no word
// holds a zero byte, so the keys order as the words do), and its id.
inline constexpr std::size_t SORT_KEY_BYTES = 8;
struct SortKey {
  std::uint64_t key;
  std::uint32_t id;
  std::uint32_t run;  // within sort_by_keys: where the key stands in its run
};

// SortKey::run of a key that is not in a run of equal keys of words that
// go on past them, of the first key of such a run, and of the others.
inline constexpr std::uint32_t NO_RUN = 0;
inline constexpr std::uint32_t RUN_FIRST = 1;
inline constexpr std::uint32_t RUN_NEXT = 2;

// The SORT_KEY_BYTES bytes of word `id` from byte `from` on, big-endian,
// zero-padded.
inline std::uint64_t sort_key(const MatcherBuilder& builder, std::uint32_t id,
                              std::size_t from = 0) {
  const std::string_view w = word_text(builder, id);
  std::uint64_t key = 0;
  for (std::size_t k = from; k < from + SORT_KEY_BYTES; ++k) {
    key = key << 8 | (k < w.size() ? static_cast<unsigned char>(w[k]) : 0u);
  }
  return key;
}

// Sorts keys[begin, end), whose words share their first `offset` bytes
// and whose keys hold the next SORT_KEY_BYTES, in KeyLess order: by key
// and id, then each run of equal keys whose words go on past them by keys
// of their next bytes, taken from the arena once a word, all runs in one
// pass, rather than at each comparison. A run of equal keys of words that
// end within them is of equal words, already in id order.
void sort_by_keys(const MatcherBuilder& builder, SortKey* keys, std::size_t begin, std::size_t end,
                  std::size_t offset);

}  // namespace locatrix
