// The words of the words file as the run takes them, and a thread that
// reads them ahead of it.
//
// A word is a piece of the words file (text_input.h) with its blanks and
// tabs trimmed at both ends, ASCII letters lowered when asked; empty pieces
// are skipped. read_piece_word reads one on the calling thread.
//
// Reading, trimming and lowering are about a fifth of what taking a batch
// of words costs; the rest is adding them to the builder. A WordReader does
// the reading on a thread of its own, WORD_READER_BLOCKS blocks of words
// ahead at most, and hands the words out in file order, the same words
// read_piece_word gives. A read of the words file that fails ends the
// words there, as the end of the file does; the file's read_error tells
// which, once next_word has given false. While it runs, only its thread
// touches the words file; stop_word_reader (or its destructor) waits for
// that thread, after which the caller may read or close the file again.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "index/text_input.h"

namespace locatrix {

// Reads the next non-empty word into `piece` and sets `word` to it (within
// `piece`), lowered when `lower`; false once the words file is done.
// Example: " Ab c\t\n\n x" gives "ab c", then "x", then false.
bool read_piece_word(TextInput& words, bool lower, char (&piece)[LINE_BUFFER_SIZE],
                     std::string_view& word);

// Bytes of one block of words the reader hands over, and the blocks it
// reads ahead.
inline constexpr std::size_t WORD_READER_BLOCK_SIZE = std::size_t{16} * 1024;
inline constexpr std::size_t WORD_READER_BLOCKS = 8;

// The stack of the reading thread, which only reads and copies.
inline constexpr std::size_t WORD_READER_STACK = std::size_t{64} * 1024;

// What the two threads share. Block k % WORD_READER_BLOCKS holds the k-th
// block of words, each a length byte and its bytes, `used[k % BLOCKS]` bytes
// in all. The reader publishes block k by setting `filled` to k + 1, the
// caller gives it back by setting `taken` to k + 1.
struct WordReaderState {
  unsigned char blocks[WORD_READER_BLOCKS][WORD_READER_BLOCK_SIZE];
  std::size_t used[WORD_READER_BLOCKS]{};
  std::atomic<std::uint32_t> filled{0};
  std::atomic<bool> file_done{false};  // the last block filled is the last
  std::atomic<std::uint32_t> taken{0};
  std::atomic<bool> stopping{false};
  TextInput* words = nullptr;
  bool lower = false;
  pthread_t thread{};
};

// Bytes a started reader allocates.
inline constexpr std::size_t WORD_READER_BYTES = sizeof(WordReaderState);

// A reader thread and its blocks; not started, it reads nothing and
// next_word reads on the caller's thread. Neither copied nor moved.
struct WordReader {
  std::unique_ptr<WordReaderState> state;
  // The caller's place, apart from what the reader's thread reads: the
  // block it takes words from and the next record in it.
  std::uint32_t block = 0;
  std::size_t at = 0;

  WordReader();
  WordReader(const WordReader&) = delete;
  WordReader& operator=(const WordReader&) = delete;
  ~WordReader();
};

// Starts the thread reading `words`, which must stay open until the reader
// is stopped. False when it cannot be started (no memory, no thread): the
// reader stays unstarted.
bool start_word_reader(WordReader& reader, TextInput& words, bool lower);

bool is_started(const WordReader& reader);

// The next word, as read_piece_word gives it, into `piece`; reads it from
// `words` itself when the reader is not started.
bool next_word(WordReader& reader, TextInput& words, bool lower, char (&piece)[LINE_BUFFER_SIZE],
               std::string_view& word);

// Stops the thread and waits for it; the words it read ahead are dropped.
// Leaves the reader unstarted.
void stop_word_reader(WordReader& reader);

}  // namespace locatrix
