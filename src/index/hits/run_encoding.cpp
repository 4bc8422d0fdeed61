#include "index/hits/run_encoding.h"

#include <algorithm>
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
    put_varint(sink, word - previous_word);
    put_varint(sink, pieces);
    std::uint64_t previous_piece = 0;
    for (; i < j; ++i) {
      if (i > 0 && events[i] == events[i - 1]) continue;
      put_varint(sink, piece_of(events[i]) - previous_piece);
      previous_piece = piece_of(events[i]);
    }
    previous_word = word;
  }
  if (part_start != nullptr) {
    while (partition < partitions) {
      part_start[++partition] = static_cast<std::uint32_t>(sink.position());
    }
  }
}

}  // namespace

const HitEvent* sort_by_word(HitEvent* events, HitEvent* scratch, std::size_t count) {
  std::uint32_t highest_word = 0;
  for (std::size_t i = 0; i < count; ++i) highest_word = std::max(highest_word, word_of(events[i]));
  // A radix sort on the word bits, the lowest digit first.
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
