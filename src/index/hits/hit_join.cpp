#include "index/hits/hit_join.h"

#include <algorithm>
#include <utility>

#include "index/hits/varint.h"
#include "sys/io.h"

namespace locatrix {
namespace {

// Empties `v` with room for `n` elements, freeing what it holds first when
// it must grow, so that old and new storage are never held at once.
template <class T>
void clear_with_room(std::vector<T>& v, std::size_t n) {
  if (n > v.capacity()) std::vector<T>().swap(v);
  v.clear();
  v.reserve(n);
}

// Reads one partition of one run back, word by word: from memory, or for a
// spilled run of a streamed wave through a window of the spill file.
struct RunCursor {
  const unsigned char* pos = nullptr;  // next byte
  const unsigned char* end = nullptr;
  unsigned char* window = nullptr;  // when streamed
  std::size_t window_size = 0;
  std::uint64_t file_pos = 0;  // next byte of the partition in the spill file
  std::uint64_t file_end = 0;
  std::uint64_t piece_offset = 0;  // added to every piece of the run
  std::uint32_t word = 0;          // word of the pieces that come next
  std::uint64_t pieces_left = 0;   // of `word`; 0 when the partition is done
  std::uint64_t piece = 0;         // last piece read of `word`, in the chunk
};

constexpr std::size_t NO_CURSOR = SIZE_MAX;

// The word of a cursor whose partition is done.
constexpr std::uint32_t DONE = UINT32_MAX;

// Cursors to a block of the scan: a block whose least word is past the
// word asked for is passed over at once.
constexpr std::size_t BLOCK = 16;

// The least window of a streamed spilled run.
constexpr std::size_t MIN_WINDOW = 64;

}  // namespace

struct JoinState {
  int fd = -1;             // the store's spill file, not owned
  std::uint32_t word = 0;  // the word being read
  std::vector<RunCursor> cursors;
  std::unique_ptr<unsigned char[]> windows;
  std::size_t windows_size = 0;
  // The word every cursor stands at, in run order, DONE when its partition
  // is done; of each BLOCK of them, a word no later than the least of them.
  std::vector<std::uint32_t> words;
  std::vector<std::uint32_t> block_least;
  // The scan for `word` goes on at cursor `scan`; the cursors it has passed
  // stand at `pass_least` or later; and none stands before `least`.
  std::size_t scan = 0;
  std::uint32_t pass_least = DONE;
  std::uint32_t least = 0;
  std::size_t draining = NO_CURSOR;  // the cursor whose pieces come next
  std::uint64_t last_piece = 0;      // last piece given for `word`, 0 for none
};

HitJoin::HitJoin() = default;
HitJoin::HitJoin(HitJoin&& other) noexcept = default;
HitJoin& HitJoin::operator=(HitJoin&& other) noexcept = default;
HitJoin::~HitJoin() = default;

namespace {

// The next byte of a cursor's partition, refilling the window of a
// streamed run; false at its end or when the spill file cannot be read.
bool next_byte(HitJoin& join, RunCursor& cursor, unsigned char& byte) {
  if (cursor.pos == cursor.end) {
    if (cursor.window == nullptr || cursor.file_pos == cursor.file_end) return false;
    const std::uint64_t left = cursor.file_end - cursor.file_pos;
    const std::size_t want =
        left < cursor.window_size ? static_cast<std::size_t>(left) : cursor.window_size;
    const ssize_t n = pread_some(join.state->fd, cursor.window, want, cursor.file_pos);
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

// read_varint past its common case.
bool read_long_varint(HitJoin& join, RunCursor& cursor, std::uint64_t& value) {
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

// Reads the cursor's next varint; false, with the join failed, when the
// run is cut short or corrupt.
inline bool read_varint(HitJoin& join, RunCursor& cursor, std::uint64_t& value) {
  if (cursor.pos != cursor.end && *cursor.pos < 0x80) {
    value = *cursor.pos++;
    return true;
  }
  return read_long_varint(join, cursor, value);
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

// Where partition `partition` of run r lies, in the run's bytes.
std::pair<std::uint32_t, std::uint32_t> part_bounds(const HitStore& store, const HitWave& wave,
                                                    std::size_t partition, std::size_t r) {
  const HitRun& run = store.runs[r];
  if (!run.spilled) return {run.part_start[partition], run.part_start[partition + 1]};
  const std::uint32_t* dir = wave.dirs.data() + wave.dir_offset[r] + (partition - wave.first);
  return {dir[0], dir[1]};
}

// Shares `window_bytes` among the spilled runs with bytes in the partition
// of a streamed wave, each at least MIN_WINDOW, growing the join's windows
// to hold them; gives the bytes of one window.
std::size_t share_windows(JoinState& join, const HitStore& store, const HitWave& wave,
                          std::size_t partition, std::size_t window_bytes) {
  std::size_t spilled = 0;
  for (std::size_t r = 0; r < store.runs.size(); ++r) {
    const auto [begin, end] = part_bounds(store, wave, partition, r);
    spilled += store.runs[r].spilled && begin != end ? 1 : 0;
  }
  const std::size_t window = spilled == 0 ? 0 : std::max(MIN_WINDOW, window_bytes / spilled);
  if (window * spilled > join.windows_size) {
    join.windows.reset();
    join.windows = std::make_unique_for_overwrite<unsigned char[]>(window * spilled);
    join.windows_size = window * spilled;
  }
  return window;
}

// Reads past the pieces of the cursor's word, a word never asked for.
void skip_word(HitJoin& join, RunCursor& cursor) {
  const std::uint32_t skipped = cursor.word;
  std::uint64_t piece = 0;
  while (cursor.pieces_left > 0 && cursor.word == skipped) next_piece(join, cursor, piece);
}

// The word cursor c stands at, or DONE.
std::uint32_t word_of(const JoinState& join, std::size_t c) {
  const RunCursor& cursor = join.cursors[c];
  return cursor.pieces_left == 0 ? DONE : cursor.word;
}

// Scans the cursors in run order from where the scan for `word` stands,
// skipping the words before `word`, until one stands at `word`; gives it,
// or NO_CURSOR when no run holds more of `word`.
std::size_t take_cursor(HitJoin& join, std::uint32_t word) {
  JoinState& state = *join.state;
  const std::size_t n = state.cursors.size();
  std::uint32_t* const words = state.words.data();
  while (state.scan < n) {
    const std::size_t b = state.scan / BLOCK;
    const std::size_t block_end = std::min(n, (b + 1) * BLOCK);
    if (state.block_least[b] > word) {
      state.pass_least = std::min(state.pass_least, state.block_least[b]);
      state.scan = block_end;
      continue;
    }
    for (std::size_t c = state.scan; c < block_end; ++c) {
      if (words[c] > word) continue;
      RunCursor& cursor = state.cursors[c];
      while (cursor.pieces_left > 0 && cursor.word < word) skip_word(join, cursor);
      words[c] = word_of(state, c);
      if (cursor.pieces_left > 0 && cursor.word == word) {
        state.scan = c;
        // The next cursor of the block at `word` is read after this one:
        // its bytes are fetched meanwhile.
        for (std::size_t next = c + 1; next < block_end; ++next) {
          if (words[next] <= word) {
            __builtin_prefetch(state.cursors[next].pos);
            break;
          }
        }
        return c;
      }
    }
    // Every cursor of the block now stands past `word`.
    std::uint32_t least = DONE;
    for (std::size_t c = b * BLOCK; c < block_end; ++c) least = std::min(least, words[c]);
    state.block_least[b] = least;
    state.pass_least = std::min(state.pass_least, least);
    state.scan = block_end;
  }
  state.least = state.pass_least;
  return NO_CURSOR;
}

// Puts the pieces of `word` that `cursor` holds into out[given, max) while
// there is room and gives the new count of out.
std::size_t drain_cursor(HitJoin& join, RunCursor& cursor, std::uint32_t word, std::uint64_t* out,
                         std::size_t given, std::size_t max) {
  JoinState& state = *join.state;
  // Where two runs of a chunk meet, both may hold the same piece: the first
  // piece of a run may be the last one given.
  if (cursor.pieces_left > 0 && cursor.word == word && given < max) {
    std::uint64_t piece = 0;
    if (next_piece(join, cursor, piece) && piece != state.last_piece) out[given++] = piece;
    state.last_piece = piece;
  }
  // The rest of the record, straight from the window while it lasts; the
  // last piece is left to next_piece, which reads the next record.
  if (given < max && cursor.pieces_left > 1 && cursor.word == word) {
    const unsigned char* pos = cursor.pos;
    const unsigned char* const end = cursor.end;
    std::uint64_t piece = cursor.piece;
    const std::uint64_t offset = cursor.piece_offset;
    const std::uint64_t wanted = std::min<std::uint64_t>(max - given, cursor.pieces_left - 1);
    std::uint64_t taken = 0;
    // One byte is the common gap, taken in stretches that stay
    // MAX_VARINT_BYTES short of `end`; a longer or corrupt varint is left
    // at `pos` for next_piece below when it does not decode.
    std::uint64_t* const put = out + given;
    while (taken < wanted && static_cast<std::size_t>(end - pos) >= MAX_VARINT_BYTES) {
      const std::uint64_t stretch = std::min<std::uint64_t>(
          wanted - taken, static_cast<std::size_t>(end - pos) - MAX_VARINT_BYTES + 1);
      std::uint64_t k = 0;
      for (; k < stretch && pos[k] < 0x80; ++k) {
        piece += pos[k];
        put[taken + k] = piece + offset;
      }
      pos += k;
      taken += k;
      if (k == stretch) continue;
      std::uint64_t gap = 0;
      const unsigned char* const next = get_varint(pos, end, gap);
      if (next == nullptr) break;
      pos = next;
      piece += gap;
      put[taken++] = piece + offset;
    }
    cursor.pos = pos;
    cursor.piece = piece;
    cursor.pieces_left -= taken;
    given += static_cast<std::size_t>(taken);
    if (taken > 0) state.last_piece = out[given - 1];
  }
  while (given < max && cursor.pieces_left > 0 && cursor.word == word) {
    std::uint64_t piece = 0;
    if (!next_piece(join, cursor, piece)) break;
    if (piece != state.last_piece) out[given++] = piece;
    state.last_piece = piece;
  }
  return given;
}

}  // namespace

std::size_t join_window_bytes(std::size_t runs, std::size_t window_bytes) {
  return std::max(window_bytes, runs * MIN_WINDOW);
}

std::size_t join_bytes(std::size_t runs) {
  return sizeof(JoinState) + runs * (sizeof(RunCursor) + sizeof(std::uint32_t)) +
         (runs + BLOCK - 1) / BLOCK * sizeof(std::uint32_t);
}

void join_hits(HitJoin& join, const HitStore& store, const HitWave& wave, std::size_t partition,
               const std::vector<std::uint64_t>& chunk_offset, std::size_t window_bytes) {
  if (join.state == nullptr) join.state = std::make_unique<JoinState>();
  JoinState& state = *join.state;
  state.fd = store.spill_fd.get();
  const std::size_t window =
      wave.streamed ? share_windows(state, store, wave, partition, window_bytes) : 0;
  unsigned char* next_window = state.windows.get();
  // Room for every run, taken at once: join_bytes counts what they hold.
  clear_with_room(state.cursors, store.runs.size());
  clear_with_room(state.words, store.runs.size());
  clear_with_room(state.block_least, (store.runs.size() + BLOCK - 1) / BLOCK);
  state.draining = NO_CURSOR;
  state.last_piece = 0;
  join.failed = false;
  const auto first_word = static_cast<std::uint32_t>(partition * store.partition_words);
  state.word = first_word;
  const std::size_t header = (store.partitions + 1) * sizeof(std::uint32_t);
  for (std::size_t r = 0; r < store.runs.size(); ++r) {
    const HitRun& run = store.runs[r];
    const auto [begin, end] = part_bounds(store, wave, partition, r);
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
    state.cursors.push_back(cursor);
    state.words.push_back(cursor.word);
  }
  for (std::size_t c = 0; c < state.words.size(); c += BLOCK) {
    const auto block_end =
        state.words.begin() + static_cast<std::ptrdiff_t>(std::min(state.words.size(), c + BLOCK));
    state.block_least.push_back(
        *std::min_element(state.words.begin() + static_cast<std::ptrdiff_t>(c), block_end));
  }
  state.scan = 0;
  state.pass_least = DONE;
  state.least = state.block_least.empty()
                    ? DONE
                    : *std::min_element(state.block_least.begin(), state.block_least.end());
}

std::size_t next_pieces(HitJoin& join, std::uint32_t word, std::uint64_t* out, std::size_t max) {
  JoinState& state = *join.state;
  if (word != state.word) {
    if (state.draining != NO_CURSOR) {
      state.words[state.draining] = word_of(state, state.draining);
      state.draining = NO_CURSOR;
    }
    state.word = word;
    state.last_piece = 0;
    // No cursor stands before `least`: no need to scan.
    state.scan = word < state.least ? state.cursors.size() : 0;
    state.pass_least = word < state.least ? state.least : DONE;
  }
  std::size_t given = 0;
  while (given < max) {
    if (state.draining == NO_CURSOR) state.draining = take_cursor(join, word);
    if (state.draining == NO_CURSOR) break;
    RunCursor& cursor = state.cursors[state.draining];
    given = drain_cursor(join, cursor, word, out, given, max);
    if (cursor.pieces_left == 0 || cursor.word != word) {
      // The scan goes on from the drained cursor, in its block.
      state.words[state.draining] = word_of(state, state.draining);
      state.draining = NO_CURSOR;
    }
  }
  return given;
}

}  // namespace locatrix
