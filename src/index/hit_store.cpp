#include "index/hit_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "index/temp_file.h"

namespace locatrix {
namespace {

constexpr std::size_t MIN_WINDOW = 512;  // read window of one spilled run, at least
constexpr std::uint64_t PIECE_MASK = PIECE_LIMIT - 1;

std::uint32_t word_of(HitEvent event) { return static_cast<std::uint32_t>(event >> PIECE_BITS); }
std::uint64_t piece_of(HitEvent event) { return event & PIECE_MASK; }

// Counts the bytes of an encoding.
struct SizeSink {
  std::uint64_t bytes = 0;
  void put(unsigned char) { ++bytes; }
};

// Writes an encoding into a vector of the right size.
struct MemorySink {
  unsigned char* out;
  void put(unsigned char byte) { *out++ = byte; }
};

bool pwrite_all(int fd, const unsigned char* data, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Stages an encoding in a block and writes it to the spill file.
struct FileSink {
  int fd;
  std::uint64_t offset;
  unsigned char* block;
  std::size_t used = 0;
  bool failed = false;
  void put(unsigned char byte) {
    block[used++] = byte;
    if (used == SPILL_BLOCK_SIZE) flush();
  }
  void flush() {
    if (!failed && !pwrite_all(fd, block, used, offset)) failed = true;
    offset += used;
    used = 0;
  }
};

template <class Sink>
void put_varint(Sink& sink, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) sink.put(static_cast<unsigned char>(value | 0x80));
  sink.put(static_cast<unsigned char>(value));
}

// Encodes sorted, distinct events: per word, the gap to the previous word,
// the number of pieces, the first piece and the gaps after it.
template <class Sink>
void encode_run(const HitEvent* events, std::size_t count, Sink& sink) {
  std::uint32_t previous_word = 0;
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t word = word_of(events[i]);
    std::size_t j = i + 1;
    while (j < count && word_of(events[j]) == word) ++j;
    put_varint(sink, word - previous_word);
    put_varint(sink, j - i);
    std::uint64_t previous_piece = 0;
    for (; i < j; ++i) {
      put_varint(sink, piece_of(events[i]) - previous_piece);
      previous_piece = piece_of(events[i]);
    }
    previous_word = word;
  }
}

// Reads the next byte of a cursor's run, refilling a spilled run's window.
bool next_byte(HitJoin& join, RunCursor& cursor, unsigned char& byte) {
  if (cursor.pos == cursor.end) {
    if (cursor.buffer == nullptr || cursor.file_pos == cursor.file_end) return false;
    const std::uint64_t left = cursor.file_end - cursor.file_pos;
    const std::size_t want =
        left < cursor.buffer_size ? static_cast<std::size_t>(left) : cursor.buffer_size;
    ssize_t n;
    do {
      n = ::pread(join.fd, cursor.buffer, want, static_cast<off_t>(cursor.file_pos));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      join.failed = true;
      return false;
    }
    cursor.file_pos += static_cast<std::uint64_t>(n);
    cursor.pos = cursor.buffer;
    cursor.end = cursor.buffer + n;
  }
  byte = *cursor.pos++;
  return true;
}

bool read_varint(HitJoin& join, RunCursor& cursor, std::uint64_t& value) {
  value = 0;
  unsigned char byte = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (!next_byte(join, cursor, byte)) return false;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  join.failed = true;
  return false;
}

// Moves the cursor to its next word; pieces_left stays 0 at the end.
void next_record(HitJoin& join, RunCursor& cursor) {
  std::uint64_t gap = 0;
  std::uint64_t count = 0;
  cursor.pieces_left = 0;
  cursor.piece = 0;
  if (!read_varint(join, cursor, gap)) return;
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

HitStore::~HitStore() {
  if (spill_fd >= 0) ::close(spill_fd);
}

bool add_run(HitStore& store, std::uint32_t chunk, std::uint32_t sequence, HitEvent* events,
             std::size_t count, unsigned char* block) {
  std::sort(events, events + count);
  count = static_cast<std::size_t>(std::unique(events, events + count) - events);
  if (count == 0) return true;
  SizeSink size;
  encode_run(events, count, size);

  HitRun run;
  run.chunk = chunk;
  run.sequence = sequence;
  run.length = size.bytes;
  {
    const std::lock_guard<std::mutex> guard(store.lock);
    if (store.memory_bytes + size.bytes <= store.memory_share) {
      store.memory_bytes += size.bytes;
    } else {
      if (store.spill_fd < 0) store.spill_fd = open_anonymous_file();
      if (store.spill_fd < 0) return false;
      run.spilled = true;
      run.file_offset = store.spill_size;
      store.spill_size += size.bytes;
      ++store.spilled_runs;
    }
    // Room for the run's entry now, so that storing it cannot fail later.
    if (store.runs.size() == store.runs.capacity()) {
      store.runs.reserve(std::max<std::size_t>(16, 2 * store.runs.capacity()));
    }
  }
  if (run.spilled) {
    FileSink sink{store.spill_fd, run.file_offset, block};
    encode_run(events, count, sink);
    sink.flush();
    if (sink.failed) return false;
  } else {
    try {
      run.bytes.resize(static_cast<std::size_t>(size.bytes));
    } catch (const std::bad_alloc&) {
      const std::lock_guard<std::mutex> guard(store.lock);
      store.memory_bytes -= static_cast<std::size_t>(size.bytes);
      return false;
    }
    MemorySink sink{run.bytes.data()};
    encode_run(events, count, sink);
  }
  const std::lock_guard<std::mutex> guard(store.lock);
  store.runs.push_back(std::move(run));
  return true;
}

std::size_t join_bytes(std::size_t runs, std::size_t spilled, std::size_t buffer_bytes) {
  return runs * sizeof(RunCursor) + std::max(buffer_bytes, spilled * MIN_WINDOW);
}

HitJoin join_hits(HitStore& store, const std::vector<std::uint64_t>& chunk_offset,
                  std::size_t chunk_limit, std::size_t buffer_bytes) {
  HitJoin join;
  join.fd = store.spill_fd;
  std::vector<HitRun>& runs = store.runs;
  std::sort(runs.begin(), runs.end(), [](const HitRun& a, const HitRun& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.sequence < b.sequence;
  });
  std::size_t kept = 0;
  std::size_t spilled = 0;
  for (const HitRun& run : runs) {
    if (run.chunk >= chunk_limit) break;
    ++kept;
    spilled += run.spilled ? 1 : 0;
  }
  std::size_t window = spilled == 0 ? 0 : std::max(MIN_WINDOW, buffer_bytes / spilled);
  window = std::min<std::size_t>(window, SPILL_BLOCK_SIZE);
  join.cursors.resize(kept);
  if (spilled > 0) join.buffers = std::make_unique<unsigned char[]>(window * spilled);
  unsigned char* next_buffer = join.buffers.get();
  for (std::size_t i = 0; i < kept; ++i) {
    const HitRun& run = runs[i];
    RunCursor& cursor = join.cursors[i];
    cursor.piece_offset = chunk_offset[run.chunk];
    if (run.spilled) {
      cursor.buffer = next_buffer;
      cursor.buffer_size = window;
      next_buffer += window;
      cursor.file_pos = run.file_offset;
      cursor.file_end = run.file_offset + run.length;
    } else {
      cursor.pos = run.bytes.data();
      cursor.end = run.bytes.data() + run.bytes.size();
    }
    next_record(join, cursor);
  }
  return join;
}

std::size_t next_pieces(HitJoin& join, std::uint32_t word, std::uint64_t* out, std::size_t max) {
  if (word != join.word) {
    join.word = word;
    join.next_cursor = 0;
    join.last_piece = 0;
  }
  std::size_t given = 0;
  while (given < max && join.next_cursor < join.cursors.size()) {
    RunCursor& cursor = join.cursors[join.next_cursor];
    // Words before this one that were never asked for.
    while (cursor.pieces_left > 0 && cursor.word < word) {
      std::uint64_t skipped = 0;
      next_piece(join, cursor, skipped);
    }
    if (cursor.pieces_left == 0 || cursor.word != word) {
      ++join.next_cursor;
      continue;
    }
    const std::uint32_t this_word = cursor.word;
    while (given < max && cursor.pieces_left > 0 && cursor.word == this_word) {
      std::uint64_t piece = 0;
      if (!next_piece(join, cursor, piece)) break;
      // Where two runs of a chunk meet, both may hold the same piece.
      if (piece != join.last_piece) out[given++] = piece;
      join.last_piece = piece;
    }
  }
  return given;
}

}  // namespace locatrix
