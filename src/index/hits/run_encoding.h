// The run encoding: how the hits that a scanning thread logs become the
// bytes of one run of the hit store.
//
// A hit is a HitEvent, a word id and a piece number. A run's events are
// sorted by word, stripped of repeats and stored as varints (hits/varint.h):
// per word with hits, the gap to the previous word's id, the number of
// pieces, the first piece and the gaps between pieces. The words are cut
// into partitions of partition_words consecutive ids, the last taking every
// id after, and each partition is encoded on its own, its first word's gap
// counted from the partition's first id, so that part_start[p] to
// part_start[p + 1] is partition p and can be read without the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace locatrix {

// A hit: the word id in the high bits, the piece number (counted in the
// chunk) in the low PIECE_BITS.
using HitEvent = std::uint64_t;
inline constexpr int PIECE_BITS = 40;
inline constexpr std::uint64_t PIECE_LIMIT = std::uint64_t{1} << PIECE_BITS;
inline constexpr std::size_t HIT_WORD_LIMIT = std::size_t{1} << (64 - PIECE_BITS);

constexpr HitEvent hit_event(std::uint32_t word, std::uint64_t piece) {
  return (std::uint64_t{word} << PIECE_BITS) | piece;
}

// The events of a run as sort_and_stage leaves them, and its partitions.
struct SortedRun {
  const HitEvent* events = nullptr;
  std::size_t count = 0;
  std::size_t partition_words = 1;  // word ids per partition, at least 1
  std::size_t partitions = 1;       // at least 1
};

// A run sorted, and its encoding staged in the buffer the sort left free.
struct StagedRun {
  SortedRun sorted;
  std::span<unsigned char> staging;  // the buffer the sort left free
  std::uint64_t length = 0;          // of the encoding
  bool staged = false;               // whether `staging` holds the encoding
};

// Sorts the `count` events at `events` (fewer than 2^32), whose pieces
// ascend in each word,
// by word, keeping the order of each word's events, with `scratch` (as many
// events) as working space, and encodes them as a run of `partitions`
// partitions of `partition_words` ids in whichever of the two does not
// hold the sorted events, as far as it has room there; sets the
// partitions + 1 values of `part_start` as encode_run does. `counts` is
// room for counting the events by word: with one count for every word id
// up to the highest, one pass over the events sorts them.
StagedRun sort_and_stage(HitEvent* events, HitEvent* scratch, std::size_t count,
                         std::size_t partition_words, std::size_t partitions,
                         std::uint32_t* part_start, std::span<std::uint32_t> counts = {});

// Encodes `run` into `out` while it has room and sets the partitions + 1
// values of `part_start` to where each partition starts and where the last
// ends; gives the length of the encoding, which `out` holds only when it is
// at most out.size().
std::uint64_t encode_run(const SortedRun& run, std::span<unsigned char> out,
                         std::uint32_t* part_start);

// Encodes `run` into `out`, which has room for all of it.
void encode_run_into(const SortedRun& run, std::span<unsigned char> out);

// Writes the encoding of `run` to `fd` from `offset`, staged in `block`;
// false when a write failed.
bool write_run(const SortedRun& run, int fd, std::uint64_t offset, std::span<unsigned char> block);

}  // namespace locatrix
