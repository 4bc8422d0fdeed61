#include "index/hit_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "index/temp_file.h"
#include "index/varint.h"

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

// Writes an encoding into a vector of the right size.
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

// Sorts events by word, keeping the order of each word's events, with the
// other buffer as the scratch of a radix sort; gives the buffer that holds
// the result.
const HitEvent* sort_by_word(HitEvent* events, HitEvent* scratch, std::size_t count,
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

// Encodes events sorted by word, each word's pieces ascending, dropping
// repeats: per word, the gap to the previous word of its partition (to the
// partition's first id for its first word), the number of pieces, the
// first piece and the gaps after it. Sets part_start, when given, to where
// each of `partitions` partitions starts, and one past the end.
template <class Sink>
void encode_run(const HitEvent* events, std::size_t count, Sink& sink, std::size_t partition_words,
                std::size_t partitions, std::uint32_t* part_start) {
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

// The next byte of a cursor's partition, refilling the window of a
// streamed run; false at its end or when the spill file cannot be read.
bool next_byte(HitJoin& join, RunCursor& cursor, unsigned char& byte) {
  if (cursor.pos == cursor.end) {
    if (cursor.window == nullptr || cursor.file_pos == cursor.file_end) return false;
    const std::uint64_t left = cursor.file_end - cursor.file_pos;
    const std::size_t want =
        left < cursor.window_size ? static_cast<std::size_t>(left) : cursor.window_size;
    const ssize_t n = pread_some(join.fd, cursor.window, want, cursor.file_pos);
    if (n <= 0) return false;
    cursor.file_pos += static_cast<std::uint64_t>(n);
    cursor.pos = cursor.window;
    cursor.end = cursor.window + n;
  }
  byte = *cursor.pos++;
  return true;
}

// True when the cursor has no byte left of its partition.
bool at_end(const RunCursor& cursor) {
  return cursor.pos == cursor.end &&
         (cursor.window == nullptr || cursor.file_pos == cursor.file_end);
}

// Reads the cursor's next varint; false, with the join failed, when the
// run is cut short or corrupt.
bool read_varint(HitJoin& join, RunCursor& cursor, std::uint64_t& value) {
  if (static_cast<std::size_t>(cursor.end - cursor.pos) >= MAX_VARINT_BYTES) {
    cursor.pos = get_varint(cursor.pos, cursor.end, value);
    if (cursor.pos != nullptr) return true;
  } else {
    // Byte by byte, across a refill of the window.
    unsigned char bytes[MAX_VARINT_BYTES];
    std::size_t length = 0;
    while (length < MAX_VARINT_BYTES && next_byte(join, cursor, bytes[length])) {
      if ((bytes[length++] & 0x80) == 0) break;
    }
    if (get_varint(bytes, bytes + length, value) != nullptr) return true;
  }
  cursor.pos = cursor.end = nullptr;
  cursor.file_pos = cursor.file_end;
  join.failed = true;
  return false;
}

// Moves the cursor to its next word; pieces_left stays 0 at the end.
void next_record(HitJoin& join, RunCursor& cursor) {
  std::uint64_t gap = 0;
  std::uint64_t count = 0;
  cursor.pieces_left = 0;
  cursor.piece = 0;
  if (at_end(cursor) || !read_varint(join, cursor, gap)) return;
  if (!read_varint(join, cursor, count) || count == 0) {
    join.failed = true;
    return;
  }
  cursor.word += static_cast<std::uint32_t>(gap);
  cursor.pieces_left = count;
}

// The cursor's next piece of its word, numbered in the whole document.
bool next_piece(HitJoin& join, RunCursor& cursor, std::uint64_t& piece) {
  std::uint64_t gap = 0;
  if (!read_varint(join, cursor, gap)) {
    join.failed = true;
    cursor.pieces_left = 0;
    return false;
  }
  cursor.piece += gap;
  piece = cursor.piece + cursor.piece_offset;
  if (--cursor.pieces_left == 0) next_record(join, cursor);
  return true;
}

}  // namespace

std::size_t run_overhead_bytes(const HitStore& store, bool spilled) {
  // The list of runs at twice their number, and the old list while it grows.
  return 3 * sizeof(HitRun) + (spilled ? 0 : (store.partitions + 1) * sizeof(std::uint32_t));
}

bool open_spill_file(HitStore& store) {
  if (!store.spill_fd.is_open()) store.spill_fd = open_anonymous_file();
  return store.spill_fd.is_open();
}

bool add_run(HitStore& store, std::uint32_t chunk, std::uint32_t sequence, HitEvent* events,
             std::size_t count, HitEvent* scratch) {
  if (count == 0) return true;
  std::uint32_t highest_word = 0;
  for (std::size_t i = 0; i < count; ++i) highest_word = std::max(highest_word, word_of(events[i]));
  const HitEvent* sorted = sort_by_word(events, scratch, count, highest_word);
  auto* staging = reinterpret_cast<unsigned char*>(sorted == events ? scratch : events);
  const std::size_t staging_size = count * sizeof(HitEvent);
  const std::size_t words = store.partition_words;
  const std::size_t partitions = store.partitions;

  HitRun run;
  run.chunk = chunk;
  run.sequence = sequence;
  std::vector<std::uint32_t> part_start(partitions + 1);
  BoundedSink staged{staging, staging + staging_size};
  encode_run(sorted, count, staged, words, partitions, part_start.data());
  if (staged.overflow) {
    SizeSink size;
    encode_run(sorted, count, size, words, partitions, part_start.data());
    run.length = size.bytes;
  } else {
    run.length = staged.position();
  }
  const std::size_t directory = part_start.size() * sizeof(std::uint32_t);
  const std::size_t held = static_cast<std::size_t>(run.length) + run_overhead_bytes(store, false);
  {
    const std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory_bytes + held <= store.memory_share) {
      store.memory_bytes += held;
    } else {
      if (!open_spill_file(store)) return false;
      run.spilled = true;
      run.file_offset = store.spill_size;
      store.spill_size += directory + run.length;
      store.memory_bytes += run_overhead_bytes(store, true);
      ++store.spilled_runs;
      if (store.spilled_bytes.size() != partitions) store.spilled_bytes.assign(partitions, 0);
      for (std::size_t p = 0; p < partitions; ++p) {
        store.spilled_bytes[p] += part_start[p + 1] - part_start[p];
      }
    }
    // Room for the run's entry now, so that storing it cannot fail later.
    if (store.runs.size() == store.runs.capacity()) {
      store.runs.reserve(std::max<std::size_t>(16, 2 * store.runs.capacity()));
    }
  }
  const auto length = static_cast<std::size_t>(run.length);
  if (run.spilled) {
    const int fd = store.spill_fd.get();
    if (!pwrite_all(fd, reinterpret_cast<const unsigned char*>(part_start.data()), directory,
                    run.file_offset)) {
      return false;
    }
    const std::uint64_t at = run.file_offset + directory;
    if (!staged.overflow) {
      if (!pwrite_all(fd, staging, length, at)) return false;
    } else {
      FileSink sink{fd, at, staging, staging_size};
      encode_run(sorted, count, sink, words, partitions, nullptr);
      sink.flush();
      if (sink.failed) return false;
    }
  } else {
    try {
      run.bytes.resize(length);
    } catch (const std::bad_alloc&) {
      const std::lock_guard<std::mutex> guard(store.lock);
      store.memory_bytes -= held;
      return false;
    }
    if (!staged.overflow) {
      std::memcpy(run.bytes.data(), staging, length);
    } else {
      MemorySink sink{run.bytes.data()};
      encode_run(sorted, count, sink, words, partitions, nullptr);
    }
    run.part_start = std::move(part_start);
  }
  const std::lock_guard<std::mutex> guard(store.lock);
  store.runs.push_back(std::move(run));
  return true;
}

std::size_t join_bytes(std::size_t runs) {
  return runs * (sizeof(RunCursor) + sizeof(std::uint64_t));
}

void order_runs(HitStore& store, std::size_t chunk_limit) {
  std::vector<HitRun>& runs = store.runs;
  std::sort(runs.begin(), runs.end(), [](const HitRun& a, const HitRun& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.sequence < b.sequence;
  });
  while (!runs.empty() && runs.back().chunk >= chunk_limit) runs.pop_back();
}

namespace {

// Bytes of the part_start values of one spilled run that a wave of
// partitions [first, end) holds.
std::size_t directory_bytes(std::size_t first, std::size_t end) {
  return (end - first + 1) * sizeof(std::uint32_t);
}

// Gives `v` `n` elements, freeing what it holds first when it must grow, so
// that old and new storage are never held at once.
template <class T>
void resize_fresh(std::vector<T>& v, std::size_t n) {
  if (n > v.capacity()) std::vector<T>().swap(v);
  v.resize(n);
}

}  // namespace

std::size_t wave_bytes(const HitStore& store, std::size_t first, std::size_t end) {
  std::size_t bytes = store.runs.size() * 2 * sizeof(std::size_t) +
                      store.spilled_runs * directory_bytes(first, end);
  if (!store.spilled_bytes.empty()) {
    for (std::size_t p = first; p < end; ++p) {
      bytes += static_cast<std::size_t>(store.spilled_bytes[p]);
    }
  }
  return bytes;
}

std::vector<std::size_t> plan_waves(const HitStore& store, std::size_t most) {
  std::vector<std::size_t> ends;
  std::size_t first = 0;
  for (std::size_t p = 0; p < store.partitions; ++p) {
    if (p > first && wave_bytes(store, first, p + 1) > most) {
      ends.push_back(p);
      first = p;
    }
  }
  ends.push_back(store.partitions);
  return ends;
}

bool load_wave(const HitStore& store, std::size_t first, std::size_t end, std::size_t most,
               HitWave& wave) {
  wave.first = first;
  wave.end = end;
  wave.streamed = end == first + 1 && wave_bytes(store, first, end) > most;
  const std::size_t runs = store.runs.size();
  resize_fresh(wave.run_offset, runs);
  resize_fresh(wave.dir_offset, runs);
  resize_fresh(wave.dirs, store.spilled_runs * (end - first + 1));
  const std::size_t header = (store.partitions + 1) * sizeof(std::uint32_t);
  std::size_t dirs = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < runs; ++i) {
    const HitRun& run = store.runs[i];
    if (!run.spilled) continue;
    wave.dir_offset[i] = dirs;
    std::uint32_t* dir = wave.dirs.data() + dirs;
    if (!pread_all(store.spill_fd.get(), reinterpret_cast<unsigned char*>(dir),
                   directory_bytes(first, end), run.file_offset + first * sizeof(std::uint32_t))) {
      return false;
    }
    dirs += end - first + 1;
    wave.run_offset[i] = total;
    total += dir[end - first] - dir[0];
  }
  if (wave.streamed) return true;
  resize_fresh(wave.bytes, total);
  for (std::size_t i = 0; i < runs; ++i) {
    const HitRun& run = store.runs[i];
    if (!run.spilled) continue;
    const std::uint32_t* dir = wave.dirs.data() + wave.dir_offset[i];
    if (!pread_all(store.spill_fd.get(), wave.bytes.data() + wave.run_offset[i],
                   dir[end - first] - dir[0], run.file_offset + header + dir[0])) {
      return false;
    }
  }
  return true;
}

void join_hits(HitJoin& join, const HitStore& store, const HitWave& wave, std::size_t partition,
               const std::vector<std::uint64_t>& chunk_offset, std::size_t window_bytes) {
  join.fd = store.spill_fd.get();
  // Where partition `partition` of run r lies, in the run's bytes.
  const auto bounds = [&](std::size_t r) -> std::pair<std::uint32_t, std::uint32_t> {
    const HitRun& run = store.runs[r];
    if (!run.spilled) return {run.part_start[partition], run.part_start[partition + 1]};
    const std::uint32_t* dir = wave.dirs.data() + wave.dir_offset[r] + (partition - wave.first);
    return {dir[0], dir[1]};
  };
  std::size_t window = 0;
  if (wave.streamed) {
    std::size_t spilled = 0;
    for (std::size_t r = 0; r < store.runs.size(); ++r) {
      const auto [begin, end] = bounds(r);
      spilled += store.runs[r].spilled && begin != end ? 1 : 0;
    }
    window = spilled == 0 ? 0 : std::max(MIN_WINDOW, window_bytes / spilled);
    if (window * spilled > join.windows_size) {
      join.windows.reset();
      join.windows = std::make_unique_for_overwrite<unsigned char[]>(window * spilled);
      join.windows_size = window * spilled;
    }
  }
  unsigned char* next_window = join.windows.get();
  join.cursors.clear();
  join.heap.clear();
  join.draining = NO_CURSOR;
  join.last_piece = 0;
  join.failed = false;
  const auto first_word = static_cast<std::uint32_t>(partition * store.partition_words);
  join.word = first_word;
  const std::size_t header = (store.partitions + 1) * sizeof(std::uint32_t);
  for (std::size_t r = 0; r < store.runs.size(); ++r) {
    const HitRun& run = store.runs[r];
    const auto [begin, end] = bounds(r);
    if (begin == end) continue;
    RunCursor cursor;
    cursor.piece_offset = chunk_offset[run.chunk];
    cursor.word = first_word;
    if (run.spilled && wave.streamed) {
      cursor.window = next_window;
      cursor.window_size = window;
      next_window += window;
      cursor.file_pos = run.file_offset + header + begin;
      cursor.file_end = run.file_offset + header + end;
    } else if (run.spilled) {
      const std::uint32_t wave_begin = wave.dirs[wave.dir_offset[r]];
      const unsigned char* base = wave.bytes.data() + wave.run_offset[r];
      cursor.pos = base + (begin - wave_begin);
      cursor.end = base + (end - wave_begin);
    } else {
      cursor.pos = run.bytes.data() + begin;
      cursor.end = run.bytes.data() + end;
    }
    next_record(join, cursor);
    if (cursor.pieces_left == 0) continue;
    const std::size_t i = join.cursors.size();
    join.cursors.push_back(cursor);
    join.heap.push_back(std::uint64_t{cursor.word} << 32 | i);
  }
  std::make_heap(join.heap.begin(), join.heap.end(), std::greater<std::uint64_t>());
}

std::size_t next_pieces(HitJoin& join, std::uint32_t word, std::uint64_t* out, std::size_t max) {
  if (word != join.word) {
    join.word = word;
    join.last_piece = 0;
  }
  std::vector<std::uint64_t>& heap = join.heap;
  const auto later = std::greater<std::uint64_t>();
  std::size_t given = 0;
  while (given < max) {
    if (join.draining == NO_CURSOR) {
      // The heap holds (word, cursor) of every run not yet done, lowest first.
      while (!heap.empty() && (heap.front() >> 32) <= word) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const auto c = static_cast<std::size_t>(heap.back() & UINT32_MAX);
        heap.pop_back();
        RunCursor& cursor = join.cursors[c];
        if (cursor.word == word) {
          join.draining = c;
          break;
        }
        // A word that was never asked for.
        const std::uint32_t skipped = cursor.word;
        std::uint64_t piece = 0;
        while (cursor.pieces_left > 0 && cursor.word == skipped) next_piece(join, cursor, piece);
        if (cursor.pieces_left > 0) {
          heap.push_back(std::uint64_t{cursor.word} << 32 | c);
          std::push_heap(heap.begin(), heap.end(), later);
        }
      }
      if (join.draining == NO_CURSOR) break;
    }
    RunCursor& cursor = join.cursors[join.draining];
    // Where two runs of a chunk meet, both may hold the same piece.
    if (cursor.pieces_left > 0 && cursor.word == word && given < max) {
      std::uint64_t piece = 0;
      if (next_piece(join, cursor, piece) && piece != join.last_piece) out[given++] = piece;
      join.last_piece = piece;
    }
    // The rest of the record, straight from the window while it lasts.
    while (given < max && cursor.pieces_left > 1 && cursor.word == word &&
           static_cast<std::size_t>(cursor.end - cursor.pos) >= MAX_VARINT_BYTES) {
      std::uint64_t gap = 0;
      if (!read_varint(join, cursor, gap)) break;
      cursor.piece += gap;
      --cursor.pieces_left;
      out[given++] = join.last_piece = cursor.piece + cursor.piece_offset;
    }
    while (given < max && cursor.pieces_left > 0 && cursor.word == word) {
      std::uint64_t piece = 0;
      if (!next_piece(join, cursor, piece)) break;
      if (piece != join.last_piece) out[given++] = piece;
      join.last_piece = piece;
    }
    if (cursor.pieces_left == 0 || cursor.word != word) {
      if (cursor.pieces_left > 0) {
        heap.push_back(std::uint64_t{cursor.word} << 32 | join.draining);
        std::push_heap(heap.begin(), heap.end(), later);
      }
      join.draining = NO_CURSOR;
    }
  }
  return given;
}

}  // namespace locatrix
