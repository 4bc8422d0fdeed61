// The pass that finds the running heads and feet of a document's pages:
// which lines are left unsearched, for every cut into chunks and number of
// threads; and a read that fails.
#include "index/scan/running_head_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

namespace locatrix {
namespace {

using namespace std::string_literals;
using testing::ScratchDir;
using testing::write_file;

// The numbers, from 1, of the lines of `text` that start at `starts`; a
// start that is no line's start is a failure.
std::vector<std::size_t> line_numbers(const std::string& text,
                                      const std::vector<std::uint64_t>& starts) {
  std::vector<std::uint64_t> line_starts = {0};
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    line_starts.push_back(at + 1);
  }
  std::vector<std::size_t> numbers;
  for (const std::uint64_t start : starts) {
    const auto found = std::find(line_starts.begin(), line_starts.end(), start);
    EXPECT_NE(found, line_starts.end()) << "no line starts at " << start;
    numbers.push_back(static_cast<std::size_t>(found - line_starts.begin()) + 1);
  }
  return numbers;
}

// The lines not searched in `text`, cut into chunks of `chunk_size` bytes
// and passed over by `threads` threads.
std::vector<std::size_t> running_lines(const std::string& text, std::uint64_t chunk_size,
                                       std::size_t threads) {
  ScratchDir dir;
  write_file(dir.file("doc"), text);
  const TextInput document = open_text(dir.file("doc").c_str());
  EXPECT_FALSE(is_failed(document));
  const std::vector<Chunk> chunks = cut_document(document, chunk_size);
  const RunningHeadLines found = find_running_head_lines(document, chunks, threads);
  EXPECT_TRUE(found.complete);
  EXPECT_EQ(found.read_error, 0);
  EXPECT_TRUE(std::is_sorted(found.starts.begin(), found.starts.end()));
  return line_numbers(text, found.starts);
}

// A page of a book: its head, `body` and its number as its foot.
std::string book_page(const std::string& head, const std::string& body, int number) {
  return head + "\n\n" + body + "\n\n" + std::to_string(number) + "\n";
}

const std::string LONG_HEAD(300000, 'h');
const std::string BLANK_LINES(70000, '\n');
const std::string BLANKS(100000, ' ');

TEST(FindRunningHeadLines, Documents) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> lines;  // not searched, by number from 1
  };
  const Case cases[] = {
      {"an empty document", "", {}},
      {"one page: only a bare number runs", "12\nChapter 1\ntext\n  xiv  \n", {1, 4}},
      {"one page of one line of text", "text", {}},
      {"a book: heads on three pages, numbers as feet",
       book_page("Chapter 1: Dogs", "a", 1) + "\f" + book_page("Chapter 1: Dogs", "b", 2) + "\f" +
           book_page("CHAPTER 1: DOGS", "c", 3),
       {1, 5, 6, 10, 11, 15}},
      {"heads on two pages only",
       book_page("Chapter 1", "a", 1) + "\f" + book_page("Chapter 1", "b", 2) + "\f" +
           book_page("Preface", "c", 3),
       {5, 10, 15}},
      {"page text as pdftotext gives it: a form feed ends each page",
       "Notes\nalpha\nPage 1 of 3\n\fNotes\nbeta\nPage 2 of 3\n\fNotes\ngamma\nPage 3 of 3\n\f",
       {1, 3, 4, 6, 7, 9}},
      {"a line whose first character follows form feeds is on their last page",
       "Head\na\n \f \fHead\ny\n\fHead\nz\n",
       {1, 3, 5}},
      {"a line is on the page of its first character, not of a form feed after it",
       "a\nFoot\f\nb\nFoot\n\fe\nFoot\n",
       {2, 4, 6}},
      {"blank and form-feed lines stand around the candidates",
       "\n \t\n\f\n  Head  \n\nk\n\n\f\n\nHead\ny\n\f\f\n\nHead\n\n\n",
       {4, 10, 14}},
      {"a page of one line is its head and its foot", "a\nDraft\n\fDraft\n\fb\nDraft\n", {2, 3, 5}},
      {"a zero byte ends a line's text",
       "\0Head\nHead\0x\na\n\fHead\0y\nb\n\fHead\ne\n"s,
       {2, 4, 6}},
      {"CRs are dropped", "Head\r\na\r\n7\r\n\fHead\r\nb\r\n\r\n\fHead\r\n\r\n\r\n", {1, 3, 4, 7}},
      {"the text ends at a Ctrl-Z", "Notes\na\n\fNotes\nb\n\x1A\fNotes\ne\n\fNotes\nf\n", {}},
      {"the text ends in its last line, at a Ctrl-Z", "a\n\f3\x1A\n", {2}},
      {"roman numerals as feet, a page number of letters",
       "a\nii\n\fb\niii\n\fe\nIV\n\ff\nMix\n",
       {2, 4, 6}},
      {"heads longer than a read block, one of them unlike the others",
       LONG_HEAD + "\na\n\f" + LONG_HEAD + "\nb\n\f" + LONG_HEAD + "x\ne\n\f" + LONG_HEAD + "\nf\n",
       {1, 3, 7}},
      {"feet far before their form feeds, blank lines longer than a read block between",
       "a\nFoot\n" + BLANK_LINES + "\fb\nFoot\n" + BLANK_LINES + "\fe\nFoot" + BLANKS + "\f\nf\n",
       {2, 70004, 140006}},
      {"a foot whose line runs on past its form feed, longer than a read block",
       "a\nFoot" + BLANKS + "\f" + BLANKS + "x\nb\nFoot\n\fe\nFoot x\n",
       {2, 4, 6}},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t chunk_size :
         {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{7}, std::uint64_t{64}, FILE_END}) {
      for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk_size) +
                     ", threads " + std::to_string(threads));
        EXPECT_EQ(running_lines(c.text, chunk_size, threads), c.lines);
      }
    }
  }
}

// Chunks of the process's own memory read as a file, /proc/self/mem,
// whose offsets are addresses: pages of text, the same with a Ctrl-Z at
// their end, or the first page of the address space, which is never
// mapped, so that a read of it fails with EIO as on a damaged disk.
enum class Range { text, ended, hole };

const std::string PAGES = "Head\na\n\fHead\nb\n\fHead\ne\n\f";
const std::string ENDED = PAGES + "\x1A";

Chunk chunk_of(Range range) {
  if (range == Range::hole) return Chunk{0, 4096};
  const std::string& bytes = range == Range::text ? PAGES : ENDED;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  return Chunk{begin, begin + bytes.size()};
}

TEST(FindRunningHeadLines, ReadErrorBeforeTheEndOfTheText) {
  using enum Range;
  struct Case {
    const char* name;
    std::vector<Range> chunks;
    int read_error;
    std::size_t skipped;  // lines: the three heads of each chunk of the text
  };
  const Case cases[] = {
      {"none", {text, text}, 0, 6},
      {"the only chunk", {hole}, EIO, 0},
      {"the first chunk", {hole, text}, EIO, 0},
      {"the last chunk", {text, text, hole}, EIO, 0},
      {"a chunk before a Ctrl-Z", {text, hole, ended}, EIO, 0},
      {"after a chunk that ends at a Ctrl-Z", {ended, hole}, 0, 3},
      {"two chunks after one that ends at a Ctrl-Z", {text, ended, hole, hole}, 0, 6},
  };
  for (const Case& c : cases) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::vector<Chunk> chunks;
      for (const Range range : c.chunks) chunks.push_back(chunk_of(range));
      const TextInput document = open_text("/proc/self/mem");
      ASSERT_FALSE(is_failed(document));
      const RunningHeadLines found = find_running_head_lines(document, chunks, threads);
      EXPECT_EQ(found.read_error, c.read_error);
      EXPECT_EQ(found.complete, c.read_error == 0);
      EXPECT_EQ(found.starts.size(), c.skipped);
    }
  }
}

TEST(SkipCursor, LinesAskedInOrder) {
  const std::vector<std::uint64_t> starts = {3, 10, 11, 40};
  const struct {
    std::uint64_t from;
    std::vector<std::uint64_t> asked;
    std::vector<bool> skipped;
  } cases[] = {
      {0, {}, {}},
      {0, {0, 3, 5, 10, 11, 12, 40, 41}, {false, true, false, true, true, false, true, false}},
      {10, {3, 10, 40}, {false, true, true}},
      {11, {10, 11}, {false, true}},
      {41, {40, 41}, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    SkipCursor cursor = skip_cursor_from(starts, c.from);
    std::vector<bool> skipped;
    for (const std::uint64_t position : c.asked) skipped.push_back(skips_line_at(cursor, position));
    EXPECT_EQ(skipped, c.skipped);
  }
}

}  // namespace
}  // namespace locatrix
