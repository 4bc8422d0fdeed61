// The sort of many words by a team of threads, internal to the sort
// (word_sort.h): each member counts its share of the words by buckets of
// the classes of their first two bytes and places their keys in those
// buckets, and the members sort the buckets, a large one cut further by
// its next bytes so that they share it too. The order is the one
// sort_by_keys gives (word_sort_keys.h), for every number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "index/match/matcher_builder.h"
#include "index/match/word_sort_keys.h"
#include "sys/unset_vector.h"

namespace locatrix {

// Entries of the bucket tables of a sort of `threads` threads over
// `classes` byte classes: a count row per thread and the bucket ends.
std::size_t bucket_table_entries(std::size_t threads, std::size_t classes);

// Writes the ids of the builder's words in sorted order to `order`, sized
// for them, with a team of `threads` threads, `keys` room for a key each;
// `word_class` numbers the bytes of the words from 1 in byte order (0 for
// the bytes of no word). Allocates the bucket tables alone.
void sort_in_buckets(const MatcherBuilder& builder, const std::array<std::uint8_t, 256>& word_class,
                     std::size_t threads, SortKey* keys, UnsetVector<std::uint32_t>& order);

}  // namespace locatrix
