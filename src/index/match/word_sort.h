// The words of a builder in byte order, as build_matcher reads them: the
// ids sorted, then per word its length, its common prefix with the word
// before and the bytes after that prefix, read once from the arena.
//
// The words are sorted by keys of 8 bytes each; words whose keys are equal
// get keys of their next 8 bytes, so that few comparisons go to the arena.
// With several build threads each thread counts its share of the words by
// the classes of their first two bytes and places their keys in those
// buckets, and the threads sort the buckets, a large one cut further by
// its next bytes; the result is the same for every thread count. The
// *_bytes functions give what the sort allocates, for built_size_bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/match/matcher_builder.h"
#include "sys/unset_vector.h"

namespace locatrix {

// The sorted words, in order and without going back to the arena: the
// ids, equal words in id order; per word in that order its length and the
// length of its common prefix with the word before; and the bytes after
// those prefixes, word after word, one per trie state below the root.
// The arrays are filled by the sort's threads, each its own parts.
struct SortedWords {
  UnsetVector<std::uint32_t> order;
  UnsetVector<std::uint32_t> shared;
  UnsetVector<std::uint32_t> length;
  UnsetVector<unsigned char> fresh;
};

// Sorts the builder's words with up to builder.build_threads threads.
// `word_class` numbers the bytes of the words from 1 in byte order (0 for
// the bytes of no word); it picks the buckets.
SortedWords sort_words(const MatcherBuilder& builder,
                       const std::array<std::uint8_t, 256>& word_class);

// Bytes sort_words holds while it sorts: the keys, the order and the
// bucket tables (a row of counts per thread); with `words` words in place
// of the builder's, as many or more.
std::size_t sort_peak_bytes(const MatcherBuilder& builder);
std::size_t sort_peak_bytes(const MatcherBuilder& builder, std::size_t words);

// Bytes of the SortedWords of `words` words that make `states` states,
// `order` aside, and of the part table sort_words holds beside it while it
// reads the arena.
std::size_t sorted_words_bytes(std::size_t words, std::size_t states);
std::size_t sorted_parts_bytes(const MatcherBuilder& builder);

}  // namespace locatrix
