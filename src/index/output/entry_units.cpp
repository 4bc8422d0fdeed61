/*
 * Cuts a batch's entries into units of work, in word order, for the writing threads to take. One
 * pass over the partitions splits a partition at its heavy words and joins light neighbours until
 * their estimated text reaches a bound. Both ends of a unit are a word and an item within it, the
 * end exclusive, so consecutive units meet without gap or overlap.
 */
#include "index/output/entry_units.h"

#include <algorithm>
#include <array>

namespace locatrix {
namespace {

// Bytes of an entry's text besides its word and its numbers, about: the
// blank line, the colon and the line ends, or "[not found]".
constexpr std::size_t OPENING_TEXT_BYTES = 16;

// About the bytes of text the entries of partition `p` make: its stored
// hits as text, and each word's opening.
std::uint64_t partition_text(const HitStore& store, const WordTexts& words, std::size_t p) {
  std::uint64_t hit_bytes = store.spilled_bytes.empty() ? 0 : store.spilled_bytes[p];
  for (const HitRun& run : store.runs) {
    // Spilled runs are skipped here because spilled_bytes stands for them.
    if (!run.spilled) hit_bytes += run.part_start[p + 1] - run.part_start[p];
  }
  const auto [first, last] = partition_words(store, words, p);
  // An empty partition has no last word, so ends[last - 1] must not be read for it.
  const std::size_t word_bytes =
      first == last ? 0
                    : words.ends[last - 1] - word_begin(words, static_cast<std::uint32_t>(first));
  return hit_bytes * TEXT_PER_HIT_BYTE + word_bytes + (last - first) * OPENING_TEXT_BYTES;
}

}  // namespace

std::pair<std::size_t, std::size_t> partition_words(const HitStore& store, const WordTexts& words,
                                                    std::size_t partition) {
  const std::size_t first = partition * store.partition_words;
  // The last partition may be short: with 10 words and 4 to a partition, partition 2 is [8, 10).
  return {first, std::min(words.count, first + store.partition_words)};
}

void plan_units(UnitPlan& plan, const HitStore& store, const WordTexts& words,
                std::uint64_t numbers_per_cut, const std::vector<std::size_t>& wave_ends,
                std::uint64_t unit_text) {
  std::array<HeavyWord, MAX_HEAVY_WORDS> heavy = store.heavy;
  const std::size_t heavy_count = numbers_per_cut == 0 ? 0 : store.heavy_count;
  // In word order, one index h can move forward through the heavy words as the partitions go by.
  std::sort(heavy.begin(), heavy.begin() + heavy_count,
            [](const HeavyWord& a, const HeavyWord& b) { return a.word < b.word; });
  plan.units.clear();
  plan.units.reserve(store.partitions + MAX_EXTRA_UNITS);
  plan.unit_begin.assign(store.partitions + 1, 0);
  std::size_t h = 0;
  std::size_t wave = 0;
  bool can_join = false;          // the last unit is of whole partitions of this wave
  std::uint64_t joined_text = 0;  // ... and their text
  for (std::size_t p = 0; p < store.partitions; ++p) {
    // No unit spans two waves, so unit_begin at a wave's end is also the end of that wave's units.
    // wave_ends must ascend, its last entry no less than the partition count.
    if (p == wave_ends[wave]) {
      ++wave;
      can_join = false;
    }
    const auto [first, last] = partition_words(store, words, p);
    EntryUnit unit{p,    static_cast<std::uint32_t>(first), 0, static_cast<std::uint32_t>(last), 0,
                   p + 1};
    plan.unit_begin[p] = plan.units.size();
    for (; h < heavy_count && heavy[h].word < last; ++h) {
      const HeavyWord& word = heavy[h];
      if (word.word < first || word.pieces < 2 * SLICE_ITEMS) continue;
      const std::uint64_t slices = std::min(MAX_SLICES, word.pieces / SLICE_ITEMS);
      // The even share, rounded up to a multiple of numbers_per_cut: 100 pieces in 3 slices give
      // 34, and with 7 numbers per cut 35, so the cuts fall at items 35 and 70.
      const std::uint64_t step = ((word.pieces + slices - 1) / slices + numbers_per_cut - 1) /
                                 numbers_per_cut * numbers_per_cut;
      for (std::uint64_t k = 1; k < slices; ++k) {
        unit.end_word = word.word;
        unit.end_item = k * step;
        plan.units.push_back(unit);
        unit = EntryUnit{p, word.word, k * step, static_cast<std::uint32_t>(last), 0, p + 1};
      }
    }
    if (plan.units.size() > plan.unit_begin[p]) {  // cut for a heavy word
      // The remainder: the heavy word's last slice and the partition's words after it.
      plan.units.push_back(unit);
      can_join = false;
      continue;
    }
    const std::uint64_t text = partition_text(store, words, p);
    // Only joining is bounded; a partition above unit_text still gets one unit. With a bound of
    // 100, texts of 40, 50 and 30 make units of 90 and 30.
    if (can_join && joined_text + text <= unit_text) {
      EntryUnit& joined = plan.units.back();
      joined.end_word = unit.end_word;
      joined.end_partition = p + 1;
      joined_text += text;
      // Joined partitions share a unit, so their unit_begin entries are equal.
      plan.unit_begin[p] = plan.units.size() - 1;
      continue;
    }
    plan.units.push_back(unit);
    can_join = true;
    joined_text = text;
  }
  plan.unit_begin[store.partitions] = plan.units.size();
}

}  // namespace locatrix
