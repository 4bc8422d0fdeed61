#include "index/index_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "index_runs.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

const std::string& HEADER = testing::TEST_HEADER;
constexpr Stamp MARCH_1994 = testing::TEST_STAMP;

// The index of the one-pass run, checked to be the same as the per-word
// oracle's and as that of the one-pass run with one word a batch and with
// batches of a few words.
std::string checked_index(const std::string& document, const std::string& words,
                          CaseMode mode = CaseMode::insensitive) {
  const std::string expected = testing::index_with(document, words, mode, nullptr);
  for (const std::size_t budget : {std::size_t{0}, std::size_t{4096}}) {
    SCOPED_TRACE("memory budget " + std::to_string(budget));
    const IndexLimits small{budget};
    EXPECT_EQ(testing::index_with(document, words, mode, &small), expected);
  }
  const IndexLimits defaults;
  std::string index = testing::index_with(document, words, mode, &defaults);
  EXPECT_EQ(index, expected);
  return index;
}

TEST(RunIndex, WorkedExample) {
  const std::string document = "The cat sat.\r\nA dog.\r\nCAT and Cat\r\n";
  const std::string words = "cat\r\n  dog  \r\n\r\nbird\r\n";
  EXPECT_EQ(checked_index(document, words), HEADER +
                                                "\r\n\r\ncat:\r\n   1, 3"
                                                "\r\n\r\ndog:\r\n   2"
                                                "\r\n\r\nbird:\r\n   [not found]");
  EXPECT_EQ(checked_index(document, words, CaseMode::sensitive),
            HEADER +
                "\r\n\r\ncat:\r\n   1"
                "\r\n\r\ndog:\r\n   2"
                "\r\n\r\nbird:\r\n   [not found]");
}

std::string lines_with_x(int count) {
  std::string document;
  for (int i = 0; i < count; ++i) document += "x\n";
  return document;
}

TEST(RunIndex, RowsOfSevenNumbers) {
  struct Case {
    int hits;
    const char* numbers;
  };
  constexpr Case CASES[] = {
      {6, "1, 2, 3, 4, 5, 6"},
      {7, "1, 2, 3, 4, 5, 6, 7\r\n   "},
      {8, "1, 2, 3, 4, 5, 6, 7\r\n   8"},
      {9, "1, 2, 3, 4, 5, 6, 7\r\n   8, 9"},
      {14, "1, 2, 3, 4, 5, 6, 7\r\n   8, 9, 10, 11, 12, 13, 14\r\n   "},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.hits);
    EXPECT_EQ(checked_index(lines_with_x(c.hits), "x"), HEADER + "\r\n\r\nx:\r\n   " + c.numbers);
  }
}

TEST(RunIndex, WordsFileRules) {
  struct Case {
    const char* name;
    std::string document;
    std::string words;
    std::string entries;
    CaseMode mode = CaseMode::insensitive;
  };
  const Case cases[] = {
      {"empty words file", "cat\n", "", ""},
      {"only blank lines", "cat\n", "\n  \n\t\n \t \n", ""},
      {"last word without line end", "cat\n", "dog\ncat",
       "\r\n\r\ndog:\r\n   [not found]\r\n\r\ncat:\r\n   1"},
      {"blank last line without line end", "cat\n", "cat\n \t", "\r\n\r\ncat:\r\n   1"},
      {"repeated word", "cat\n", "cat\ncat\n", "\r\n\r\ncat:\r\n   1\r\n\r\ncat:\r\n   1"},
      {"order of the words file", "b\na\n", "b\na\n", "\r\n\r\nb:\r\n   1\r\n\r\na:\r\n   2"},
      {"plain substring, blanks trimmed", "concatenate\n", "cat \n", "\r\n\r\ncat:\r\n   1"},
      {"entry shows the lowered word", "CAT\n", "CaT\n", "\r\n\r\ncat:\r\n   1"},
      {"case-sensitive entry shows the word as written", "Cat\ncat\n", "  Cat \n",
       "\r\n\r\nCat:\r\n   1", CaseMode::sensitive},
      {"inner blanks kept", "a  b\na b\n", " a  b\t\n", "\r\n\r\na  b:\r\n   1"},
      {"long words file line gives two words",
       "x\n" + std::string(254, 'w') + "\nvv\n",  // 254 take lines 2 and 3
       std::string(254, 'w') + "vv\n",
       "\r\n\r\n" + std::string(254, 'w') + ":\r\n   2\r\n\r\nvv:\r\n   4"},
      {"word cut at a zero byte", "abc\n", std::string("ab\0zz\n", 6), "\r\n\r\nab:\r\n   1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checked_index(c.document, c.words, c.mode), HEADER + c.entries);
  }
}

TEST(RunIndex, DocumentRules) {
  struct Case {
    const char* name;
    std::string document;
    std::string words;
    const char* numbers;
  };
  const std::string long_line = std::string(250, '.') + "abcd" + "efgh\n";
  std::string needles(70000, '\n');
  needles += "needle\n";
  needles.insert(40000, "needle");  // becomes line 40001
  const Case cases[] = {
      {"empty document", "", "a", "[not found]"},
      {"word twice on a line listed once", "aa a\nb\n", "a", "1"},
      {"last line without line end", "x\ny\nx", "x", "1, 3"},
      {"phrase across a line end", "the end\nof it\n", "end of", "[not found]"},
      {"phrase across the piece limit", long_line, "abcde", "[not found]"},
      {"pieces of a long line are numbered", long_line + "x\n", "efgh", "2"},
      {"254 characters take two numbers", std::string(254, '.') + "\nab\n", "ab", "3"},
      {"nothing after Ctrl-Z",
       "ab\n\x1A"
       "ab\n",
       "ab", "1"},
      {"CR inside a line vanishes", "a\rb\n", "ab", "1"},
      {"zero byte hides the rest of its line", std::string("x\0ab\nab\n", 8), "ab", "2"},
      {"high bytes are not folded", "\xC9T\xC9\n\xE9T\xE9\n", "\xE9t\xE9", "2"},
      {"blanks inside a line count", "a  b\n", "a b", "[not found]"},
      {"overlapping occurrences", "aaaa\nxaax\n", "aaa", "1"},
      {"phrase in the second piece only", std::string(254, '.') + "the end\n", "the end", "2"},
      {"line numbers beyond sixteen bits", needles, "needle", "40001, 70001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checked_index(c.document, c.words),
              HEADER + "\r\n\r\n" + c.words + ":\r\n   " + c.numbers);
  }
}

TEST(RunIndex, WordsInsideEachOther) {
  const std::string document = "she sells sea shells\nhe\nhers\nushers\nShe\n";
  const std::string words = "he\nshe\nhers\nshells\ns\nushers\nhe\nsea shells\nsells sea\n";
  const std::string expected = HEADER +
                               "\r\n\r\nhe:\r\n   1, 2, 3, 4, 5"
                               "\r\n\r\nshe:\r\n   1, 4, 5"
                               "\r\n\r\nhers:\r\n   3, 4"
                               "\r\n\r\nshells:\r\n   1"
                               "\r\n\r\ns:\r\n   1, 3, 4, 5"
                               "\r\n\r\nushers:\r\n   4"
                               "\r\n\r\nhe:\r\n   1, 2, 3, 4, 5"
                               "\r\n\r\nsea shells:\r\n   1"
                               "\r\n\r\nsells sea:\r\n   1";
  EXPECT_EQ(checked_index(document, words), expected);
}

TEST(RunIndex, ReportsAFullDisk) {
  ScratchDir dir;
  write_file(dir.file("doc"), "cat\n");
  write_file(dir.file("words"), "cat\n");
  TextInput doc = open_text(dir.file("doc").c_str());
  TextInput words = open_text(dir.file("words").c_str());
  IndexWriter index = create_index("/dev/full");
  ASSERT_FALSE(index.failed);
  EXPECT_EQ(run_index(doc, words, index, "doc.txt", MARCH_1994, CaseMode::insensitive),
            RunOutcome::not_written);
  EXPECT_TRUE(is_failed(doc));
  EXPECT_TRUE(is_failed(words));
}

TEST(RunIndex, DocumentChangedWhileRead) {
  // One batch of two words, and one batch a word.
  for (const std::size_t budget : {INDEX_MEMORY_BUDGET, std::size_t{0}}) {
    SCOPED_TRACE("memory budget " + std::to_string(budget));
    ScratchDir dir;
    write_file(dir.file("doc"), "cat\ndog\n");
    write_file(dir.file("words"), "cat\ndog\n");
    write_file(dir.file("index"), "earlier");
    TextInput doc = open_text(dir.file("doc").c_str());
    TextInput words = open_text(dir.file("words").c_str());
    IndexWriter index = create_index(dir.file("index").c_str());
    write_file(dir.file("doc"), "cat\n");
    const IndexLimits limits{budget};
    EXPECT_EQ(run_index(doc, words, index, "doc.txt", MARCH_1994, CaseMode::insensitive, limits),
              RunOutcome::document_changed);
    EXPECT_EQ(read_file(dir.file("index")), "earlier");
    EXPECT_EQ(testing::names_in(dir.path), (std::vector<std::string>{"doc", "index", "words"}));
  }
}

}  // namespace
}  // namespace locatrix
