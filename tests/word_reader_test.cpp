#include "index/word_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::ScratchDir;
using testing::write_file;

// The words of `path` as read_piece_word gives them on this thread.
std::vector<std::string> words_here(const std::string& path, bool lower) {
  TextInput words = open_text(path.c_str());
  std::vector<std::string> out;
  char piece[LINE_BUFFER_SIZE];
  std::string_view word;
  while (read_piece_word(words, lower, piece, word)) out.emplace_back(word);
  return out;
}

// The words of `path` through a started reader; all of them, or the first
// `limit` before the reader is stopped.
std::vector<std::string> words_read_ahead(const std::string& path, bool lower,
                                          std::size_t limit = SIZE_MAX) {
  TextInput words = open_text(path.c_str());
  WordReader reader;
  EXPECT_TRUE(start_word_reader(reader, words, lower));
  std::vector<std::string> out;
  char piece[LINE_BUFFER_SIZE];
  std::string_view word;
  while (out.size() < limit && next_word(reader, words, lower, piece, word)) {
    out.emplace_back(word);
  }
  stop_word_reader(reader);
  EXPECT_FALSE(is_started(reader));
  return out;
}

const std::string A254(254, 'a');

TEST(ReadPieceWord, TrimsSkipsEmptyPiecesAndLowers) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> as_is;  // lowered: the same with A-Z lowered
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"blanks only", " \t \n\t\n\n   ", {}},
      {"trimmed, empty lines skipped", " Ab c\t\n\n x", {"Ab c", "x"}},
      {"CR LF and a last line without a line end",
       "One\r\nTWO \r\n three",
       {"One", "TWO", "three"}},
      {"a long line cut into pieces", "Q" + A254 + "Z \n", {"Q" + std::string(253, 'a'), "aZ"}},
      {"a piece of blanks after the cut", A254 + "   \nb", {A254, "b"}},
      {"Ctrl-Z ends the words",
       "a\nb\x1A"
       "c\nd\n",
       {"a", "b"}},
      {"bytes above 127 kept", "\xC3\x89t\xC3\xA9\n\xFF", {"\xC3\x89t\xC3\xA9", "\xFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("words"), c.file);
    std::vector<std::string> lowered = c.as_is;
    for (std::string& word : lowered) {
      for (char& ch : word) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 0x20) : ch;
    }
    EXPECT_EQ(words_here(dir.file("words"), false), c.as_is);
    EXPECT_EQ(words_here(dir.file("words"), true), lowered);
  }
}

// Words of every length up to PIECE_MAX, between blank and empty lines, in
// mixed case: many blocks of the reader, more than it reads ahead.
std::string many_words() {
  std::string file;
  unsigned state = 99;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  while (file.size() < 8 * WORD_READER_BLOCKS * WORD_READER_BLOCK_SIZE) {
    const std::size_t length = next() % 5 == 0 ? 1 + next() % PIECE_MAX : 1 + next() % 12;
    if (next() % 7 == 0) file += " \t";
    for (std::size_t k = 0; k < length; ++k) file += static_cast<char>('A' + next() % 58);
    file += next() % 9 == 0 ? "\r\n\n" : "\n";
  }
  return file;
}

// Full records of PIECE_MAX bytes: `count` of them fill the reader's
// blocks exactly at the block edge, one fewer or one more fall either side.
std::string long_words(std::size_t count) {
  std::string file;
  for (std::size_t i = 0; i < count; ++i) {
    file += std::string(PIECE_MAX - 1, static_cast<char>('a' + i % 26)) + "X\n";
  }
  return file;
}

TEST(WordReader, GivesTheWordsReadOnTheCallersThread) {
  constexpr std::size_t PER_BLOCK = WORD_READER_BLOCK_SIZE / (1 + PIECE_MAX);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"blanks only", " \t\n\n \n"},
      {"a few words, no last line end", " Ab c\t\n\nx"},
      {"many blocks", many_words()},
      {"one block full, one fewer", long_words(PER_BLOCK - 1)},
      {"one block full", long_words(PER_BLOCK)},
      {"one block full, one more", long_words(PER_BLOCK + 1)},
      {"every block full, then the ring again", long_words(PER_BLOCK * (WORD_READER_BLOCKS + 1))},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.file("words"), c.file);
    for (const bool lower : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (lower ? ", lowered" : ""));
      EXPECT_EQ(words_read_ahead(dir.file("words"), lower), words_here(dir.file("words"), lower));
    }
  }
}

TEST(WordReader, StopsWhileItReadsAhead) {
  ScratchDir dir;
  write_file(dir.file("words"), many_words());
  const std::vector<std::string> all = words_here(dir.file("words"), true);
  // Stopped before any word, with the reader waiting for a block to be
  // given back, and after the blocks went round the ring.
  for (const std::size_t taken : {std::size_t{0}, std::size_t{3}, all.size() / 2}) {
    SCOPED_TRACE(taken);
    const std::vector<std::string> first = words_read_ahead(dir.file("words"), true, taken);
    EXPECT_EQ(first, std::vector<std::string>(all.begin(),
                                              all.begin() + static_cast<std::ptrdiff_t>(taken)));
  }
  // A reader destroyed while started stops its thread too.
  TextInput words = open_text(dir.file("words").c_str());
  WordReader reader;
  ASSERT_TRUE(start_word_reader(reader, words, false));
}

TEST(WordReader, WithoutMemoryReadsOnTheCallersThread) {
  ScratchDir dir;
  write_file(dir.file("words"), many_words());
  TextInput words = open_text(dir.file("words").c_str());
  WordReader reader;
  testing::fail_allocation(1);
  testing::start_counting();
  const bool started = start_word_reader(reader, words, true);
  testing::stop_counting();
  testing::fail_allocation(0);
  EXPECT_FALSE(started);
  EXPECT_FALSE(is_started(reader));
  std::vector<std::string> read;
  char piece[LINE_BUFFER_SIZE];
  std::string_view word;
  while (next_word(reader, words, true, piece, word)) read.emplace_back(word);
  EXPECT_EQ(read, words_here(dir.file("words"), true));
}

}  // namespace
}  // namespace locatrix
