// The units of a batch's entries: the stretches of entries the writing
// threads take one at a time, each formatted by one thread. A unit is a
// partition of the words (hits/hit_store.h), or whole partitions of one
// wave joined while their text fills a block, or part of a partition: the
// entry of a word with tens of thousands of hits in the store (its heavy
// words) is cut after multiples of the format's numbers_per_cut
// (index_format.h), so that threads format its parts side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/output/word_texts.h"

namespace locatrix {

// A long entry is cut into units of SLICE_ITEMS numbers or more, at most
// MAX_SLICES of them; only an entry of twice that is cut.
inline constexpr std::uint64_t SLICE_ITEMS = std::uint64_t{28} * 1024;
inline constexpr std::uint64_t MAX_SLICES = 16;

// The units a batch has at most beyond one a partition.
inline constexpr std::size_t MAX_EXTRA_UNITS = MAX_HEAVY_WORDS * (MAX_SLICES - 1);

// Bytes of entry text a byte of stored hits makes, about: a piece number
// takes one to three bytes as a gap and up to about eight as text.
inline constexpr std::size_t TEXT_PER_HIT_BYTE = 8;

// A stretch of entries that is formatted as one unit of the output: from
// number `first_item` (counted from 0 in its entry) of word `first_word`
// to before number `end_item` of word `end_word` (with end_item 0, to
// before the word), in partitions [partition, end_partition). A unit that
// starts inside an entry starts at a cut; one of several partitions holds
// them whole.
struct EntryUnit {
  std::size_t partition = 0;
  std::uint32_t first_word = 0;
  std::uint64_t first_item = 0;
  std::uint32_t end_word = 0;
  std::uint64_t end_item = 0;
  std::size_t end_partition = 0;
};

struct UnitPlan {
  std::vector<EntryUnit> units;         // of every partition, in order
  std::vector<std::size_t> unit_begin;  // per partition its first unit, and the end of the last
};

// The word ids [first, last) of `partition` of `store`.
std::pair<std::size_t, std::size_t> partition_words(const HitStore& store, const WordTexts& words,
                                                    std::size_t partition);

// Cuts the partitions of `store` into units: for each heavy word that may
// have 2 * SLICE_ITEMS numbers, a unit every so many numbers of its entry,
// a multiple of `numbers_per_cut` (none when 0), the last taking the rest
// of the partition. An estimate above the true count only leaves the last
// units of the entry empty. A partition without such a word is one unit,
// or joins the whole partitions before it in one wave (`wave_ends`) while
// their text stays within `unit_text`, so that a unit fills a block.
void plan_units(UnitPlan& plan, const HitStore& store, const WordTexts& words,
                std::uint64_t numbers_per_cut, const std::vector<std::size_t>& wave_ends,
                std::uint64_t unit_text);

}  // namespace locatrix
