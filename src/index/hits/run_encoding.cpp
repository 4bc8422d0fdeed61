#include "index/hits/run_encoding.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "index/hits/varint.h"
#include "sys/io.h"

namespace locatrix {
namespace {

constexpr std::uint64_t PIECE_MASK = PIECE_LIMIT - 1;

std::uint32_t word_of(HitEvent event) { return static_cast<std::uint32_t>(event >> PIECE_BITS); }
std::uint64_t piece_of(HitEvent event) { return event & PIECE_MASK; }

// Counts the bytes of an encoding.
struct SizeSink {
  std::uint64_t bytes = 0;
  void put(unsigned char) { ++bytes; }
  std::uint64_t position() const { return bytes; }
};

// Writes an encoding into a buffer of its size.
struct MemorySink {
  unsigned char* out;
  void put(unsigned char byte) { *out++ = byte; }
  std::uint64_t position() const { return 0; }
};

// Writes an encoding into a buffer while it has room.
struct BoundedSink {
  unsigned char* out;
  unsigned char* end;
  unsigned char* start = out;
  bool overflow = false;
  std::uint64_t position() const { return static_cast<std::uint64_t>(out - start); }
  void put(unsigned char byte) {
    if (out == end) {
      overflow = true;
      return;
    }
    *out++ = byte;
  }
};

// Puts the encoding of one word, `gap` from the previous one, its
// `pieces` distinct pieces from its `count` events at `events`.
template <class Sink>
void put_word(Sink& sink, std::uint64_t gap, std::uint64_t pieces, const HitEvent* events,
              std::size_t count) {
  put_varint(sink, gap);
  put_varint(sink, pieces);
  HitEvent previous = events[0];
  put_varint(sink, piece_of(previous));
  for (std::size_t i = 1; i < count; ++i) {
    if (events[i] == previous) continue;
    put_varint(sink, piece_of(events[i]) - piece_of(previous));
    previous = events[i];
  }
}

// Bytes of a varint of a word gap, of a count of pieces, and of a piece or
// the gap between two, at most.
constexpr std::size_t WORD_GAP_BYTES = (64 - PIECE_BITS + 6) / 7;
constexpr std::size_t PIECES_BYTES = (64 + 6) / 7;
constexpr std::size_t PIECE_BYTES = (PIECE_BITS + 6) / 7;

// Appends the varint of `value` at `out`; gives the byte after it.
inline unsigned char* append_varint(unsigned char* out, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) *out++ = static_cast<unsigned char>(value | 0x80);
  *out++ = static_cast<unsigned char>(value);
  return out;
}

// put_word into a BoundedSink: without a check a byte when it has room for
// the longest encoding of the word.
void put_word(BoundedSink& sink, std::uint64_t gap, std::uint64_t pieces, const HitEvent* events,
              std::size_t count) {
  if (static_cast<std::size_t>(sink.end - sink.out) <
      WORD_GAP_BYTES + PIECES_BYTES + count * PIECE_BYTES) {
    put_word<BoundedSink>(sink, gap, pieces, events, count);
    return;
  }
  unsigned char* out = append_varint(append_varint(sink.out, gap), pieces);
  std::uint64_t previous = piece_of(events[0]);
  out = append_varint(out, previous);
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint64_t piece = piece_of(events[i]);
    const std::uint64_t step = piece - previous;
    previous = piece;
    if (step < 0x80) {
      // A repeat, step 0, is written over by the next.
      *out = static_cast<unsigned char>(step);
      out += step != 0;
    } else {
      out = append_varint(out, step);
    }
  }
  sink.out = out;
}

// Stages an encoding in a block and writes it to the spill file.
struct FileSink {
  int fd;
  std::uint64_t offset;
  unsigned char* block;
  std::size_t block_size;
  std::size_t used = 0;
  bool failed = false;
  void put(unsigned char byte) {
    block[used++] = byte;
    if (used == block_size) flush();
  }
  std::uint64_t position() const { return 0; }
  void flush() {
    if (!failed && !pwrite_all(fd, block, used, offset)) failed = true;
    offset += used;
    used = 0;
  }
};

// Encodes events sorted by word, each word's pieces ascending, dropping
// repeats, as the run encoding says. Sets part_start, when given, to where
// each of `partitions` partitions starts, and one past the end.
template <class Sink>
void encode_events(const HitEvent* events, std::size_t count, Sink& sink,
                   std::size_t partition_words, std::size_t partitions, std::uint32_t* part_start) {
  std::size_t partition = 0;
  std::uint32_t previous_word = 0;
  if (part_start != nullptr) part_start[0] = 0;
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t word = word_of(events[i]);
    const std::size_t word_partition = std::min(word / partition_words, partitions - 1);
    while (partition < word_partition) {
      ++partition;
      if (part_start != nullptr)
        part_start[partition] = static_cast<std::uint32_t>(sink.position());
      previous_word = static_cast<std::uint32_t>(partition * partition_words);
    }
    std::size_t j = i + 1;
    std::size_t pieces = 1;
    for (; j < count && word_of(events[j]) == word; ++j) pieces += events[j] != events[j - 1];
    put_word(sink, word - previous_word, pieces, events + i, j - i);
    i = j;
    previous_word = word;
  }
  if (part_start != nullptr) {
    while (partition < partitions) {
      part_start[++partition] = static_cast<std::uint32_t>(sink.position());
    }
  }
}

// Sorts the `count` events at `events` by word into whichever of `events`
// and `scratch` it gives, with a radix sort on the word bits, the lowest
// digit first.
HitEvent* radix_sort(HitEvent* events, HitEvent* scratch, std::size_t count,
                     std::uint32_t highest_word) {
  constexpr int DIGIT_BITS = 11;
  constexpr std::size_t DIGITS = std::size_t{1} << DIGIT_BITS;
  HitEvent* from = events;
  HitEvent* to = scratch;
  for (int shift = PIECE_BITS; (highest_word >> (shift - PIECE_BITS)) != 0; shift += DIGIT_BITS) {
    std::size_t start[DIGITS] = {};
    for (std::size_t i = 0; i < count; ++i) ++start[(from[i] >> shift) & (DIGITS - 1)];
    std::size_t total = 0;
    for (std::size_t& slot : start) total += std::exchange(slot, total);
    for (std::size_t i = 0; i < count; ++i)
      to[start[(from[i] >> shift) & (DIGITS - 1)]++] = from[i];
    std::swap(from, to);
    if (shift + DIGIT_BITS >= 64) break;
  }
  return from;
}

// Sorts the `count` events at `events` by word into `scratch` in one
// counting pass, with a count for each word id up to `highest_word` at
// `counts`.
void counting_sort(const HitEvent* events, HitEvent* scratch, std::size_t count,
                   std::uint32_t highest_word, std::uint32_t* counts) {
  const std::size_t words = std::size_t{highest_word} + 1;
  std::fill_n(counts, words, 0u);
  for (std::size_t i = 0; i < count; ++i) ++counts[word_of(events[i])];
  std::uint32_t total = 0;
  for (std::size_t w = 0; w < words; ++w) total += std::exchange(counts[w], total);
  for (std::size_t i = 0; i < count; ++i) scratch[counts[word_of(events[i])]++] = events[i];
}

}  // namespace

StagedRun sort_and_stage(HitEvent* events, HitEvent* scratch, std::size_t count,
                         std::size_t partition_words, std::size_t partitions,
                         std::uint32_t* part_start, std::span<std::uint32_t> counts) {
  std::uint32_t highest_word = 0;
  for (std::size_t i = 0; i < count; ++i) highest_word = std::max(highest_word, word_of(events[i]));
  HitEvent* sorted = scratch;
  if (highest_word < counts.size()) {
    counting_sort(events, scratch, count, highest_word, counts.data());
  } else {
    sorted = radix_sort(events, scratch, count, highest_word);
  }
  const std::span<unsigned char> staging{
      reinterpret_cast<unsigned char*>(sorted == events ? scratch : events),
      count * sizeof(HitEvent)};
  const SortedRun run{sorted, count, partition_words, partitions};
  const std::uint64_t length = encode_run(run, staging, part_start);
  return {run, staging, length, length <= staging.size()};
}

std::uint64_t encode_run(const SortedRun& run, std::span<unsigned char> out,
                         std::uint32_t* part_start) {
  BoundedSink staged{out.data(), out.data() + out.size()};
  encode_events(run.events, run.count, staged, run.partition_words, run.partitions, part_start);
  if (!staged.overflow) return staged.position();
  // Cut off, and part_start with it: counted again instead.
  SizeSink size;
  encode_events(run.events, run.count, size, run.partition_words, run.partitions, part_start);
  return size.bytes;
}

void encode_run_into(const SortedRun& run, std::span<unsigned char> out) {
  MemorySink sink{out.data()};
  encode_events(run.events, run.count, sink, run.partition_words, run.partitions, nullptr);
}

bool write_run(const SortedRun& run, int fd, std::uint64_t offset, std::span<unsigned char> block) {
  FileSink sink{fd, offset, block.data(), block.size()};
  encode_events(run.events, run.count, sink, run.partition_words, run.partitions, nullptr);
  sink.flush();
  return !sink.failed;
}

}  // namespace locatrix
