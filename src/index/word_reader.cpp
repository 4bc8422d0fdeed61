/*
 * Words are taken from a text input by read_piece_word, either on the caller's thread or on a
 * background one that packs them into a ring of blocks. reader_main fills a block and raises
 * `filled`; next_word unpacks its records and raises `taken`, which frees the slot for reuse. Each
 * side advances its own counter and waits on the other's, so the blocks need no lock. The thread
 * holds a plain pointer to the shared state, so stop_word_reader joins it before freeing that
 * state.
 */
#include "index/word_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "index/text_match.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// A record: the word's length in one byte, then its bytes.
static_assert(PIECE_MAX <= UINT8_MAX);
constexpr std::size_t RECORD_MAX = 1 + PIECE_MAX;
// An empty block must hold the longest record, or the filling loop would read nothing and publish
// empty blocks forever.
static_assert(WORD_READER_BLOCK_SIZE >= RECORD_MAX);

// Waits until `value` is no longer `seen` and returns it.
std::uint32_t wait_for_change(std::atomic<std::uint32_t>& value, std::uint32_t seen) {
  value.wait(seen, std::memory_order_acquire);
  return value.load(std::memory_order_acquire);
}

void* reader_main(void* argument) {
  WordReaderState& state = *static_cast<WordReaderState*>(argument);
  TextInput& words = *state.words;
  const bool lower = state.lower;
  char piece[LINE_BUFFER_SIZE];
  std::string_view word;
  for (std::uint32_t block = 0;; ++block) {
    std::uint32_t taken = state.taken.load(std::memory_order_acquire);
    // The unsigned difference is the number of blocks not yet given back: at block 8 with `taken`
    // 0 it is 8, so slot 0 is still in use; `taken` 1 makes it 7 and frees that slot.
    while (block - taken >= WORD_READER_BLOCKS && !state.stopping.load()) {
      taken = wait_for_change(state.taken, taken);
    }
    if (state.stopping.load()) return nullptr;
    unsigned char* const bytes = state.blocks[block % WORD_READER_BLOCKS];
    std::size_t used = 0;
    bool more = true;
    // Room for the longest record is required before reading, because a word once read cannot be
    // put back for the next block.
    while (used + RECORD_MAX <= WORD_READER_BLOCK_SIZE) {
      more = read_piece_word(words, lower, piece, word);
      if (!more) break;
      bytes[used] = static_cast<unsigned char>(word.size());
      std::memcpy(bytes + used + 1, word.data(), word.size());
      used += 1 + word.size();
    }
    state.used[block % WORD_READER_BLOCKS] = used;
    if (!more) state.file_done.store(true, std::memory_order_relaxed);
    // The release makes the block's bytes and `used` visible to a caller that loads the new count
    // with acquire.
    state.filled.store(block + 1, std::memory_order_release);
    state.filled.notify_one();
    if (!more) return nullptr;
  }
}

}  // namespace

bool read_piece_word(TextInput& words, bool lower, char (&piece)[LINE_BUFFER_SIZE],
                     std::string_view& word) {
  std::string_view kept;
  PieceView view;
  do {
    // A piece whole in the read block is trimmed there and copied once;
    // any other is read into `piece`.
    const bool in_block = take_piece_in_block(words, view);
    const char* const bytes = in_block ? reinterpret_cast<const char*>(view.bytes) : piece;
    kept = trimmed({bytes, in_block ? view.length.text : read_piece(words, piece)});
    if (in_block) {
      std::copy(kept.begin(), kept.end(), piece);
      kept = std::string_view(piece, kept.size());
    }
  } while (kept.empty() && !is_failed(words));
  if (is_failed(words)) return false;
  // `kept` lies within `piece` on both paths, so its offset gives a writable pointer for lowering
  // in place.
  char* const begin = piece + (kept.data() - piece);
  if (lower) lower_ascii(begin, kept.size());
  word = std::string_view(begin, kept.size());
  return true;
}

WordReader::WordReader() = default;

WordReader::~WordReader() { stop_word_reader(*this); }

bool start_word_reader(WordReader& reader, TextInput& words, bool lower) {
  stop_word_reader(reader);
  // A failed allocation gives null here, not an exception, so the caller can go on with an
  // unstarted reader.
  std::unique_ptr<WordReaderState> state(new (std::nothrow) WordReaderState);
  if (!state) return false;
  state->words = &words;
  state->lower = lower;
  const bool started = start_thread(state->thread, WORD_READER_STACK, reader_main, state.get());
  // Moving the owner leaves the state at the same address, so the running thread's pointer stays
  // valid.
  if (started) reader.state = std::move(state);
  return started;
}

bool is_started(const WordReader& reader) { return reader.state != nullptr; }

bool next_word(WordReader& reader, TextInput& words, bool lower, char (&piece)[LINE_BUFFER_SIZE],
               std::string_view& word) {
  if (!reader.state) return read_piece_word(words, lower, piece, word);
  WordReaderState& state = *reader.state;
  std::uint32_t filled = state.filled.load(std::memory_order_acquire);
  for (;;) {
    while (reader.block == filled) filled = wait_for_change(state.filled, filled);
    const std::size_t place = reader.block % WORD_READER_BLOCKS;
    if (reader.at < state.used[place]) {
      const unsigned char* const record = state.blocks[place] + reader.at;
      const std::size_t length = record[0];
      // The word is copied out because its block may be overwritten once given back.
      std::memcpy(piece, record + 1, length);
      word = std::string_view(piece, length);
      // A 4-byte word at 0 moves the place to 5.
      reader.at += 1 + length;
      return true;
    }
    // The last block filled ends the words when the file is done; the
    // reader stops there, so it is never given back.
    if (reader.block + 1 == filled && state.file_done.load(std::memory_order_relaxed)) {
      return false;
    }
    ++reader.block;
    reader.at = 0;
    state.taken.store(reader.block, std::memory_order_release);
    state.taken.notify_one();
  }
}

void stop_word_reader(WordReader& reader) {
  if (!reader.state) return;
  WordReaderState& state = *reader.state;
  // Set before `taken` changes, so that the woken thread sees it; a notify without a changed value
  // would leave it waiting.
  state.stopping.store(true);
  // Wakes a reader waiting for a block to be given back.
  state.taken.fetch_add(1, std::memory_order_release);
  state.taken.notify_one();
  ::pthread_join(state.thread, nullptr);
  reader.state.reset();
  reader.block = 0;
  reader.at = 0;
}

}  // namespace locatrix
