#include "index/index_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "index/output/entry_format.h"
#include "index_runs.h"
#include "switches.h"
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

TEST(RunIndex, ManyHitsOnALineBesideALongerOne) {
  // A scanning thread walks a few lines side by side; a line with many
  // hits next to a longer line before it still has every hit, the last
  // ones included, and in its own place.
  struct Case {
    const char* name;
    std::string document;
    std::string entries;
  };
  const std::string dots(200, '.');
  const std::string many(100, 'a');
  // The first line of a block is read before the block is there to walk
  // in, so the lines side by side start at the second.
  const Case cases[] = {
      {"hits after a hundred others",
       "x\n" + dots + "\n" + many + "b\nab\n" + std::string(300, 'a') + "b\n",
       "\r\n\r\na:\r\n   3, 4, 5, 6\r\n\r\nb:\r\n   3, 4, 6"},
      {"lines of many hits behind each other",
       "x\n" + dots + "\n" + many + "\n" + many + "b\n" + dots + "b\n" + many + "\n",
       "\r\n\r\na:\r\n   3, 4, 6\r\n\r\nb:\r\n   4, 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checked_index(c.document, "a\nb\n"), HEADER + c.entries);
  }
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

// A tmpfs of `size` mounted on `dir` while it lives; mounted false when
// the process may not mount.
struct SmallTmpfs {
  std::string dir;
  bool mounted = false;
  SmallTmpfs(std::string where, const char* size) : dir(std::move(where)) {
    const std::string options = std::string("size=") + size;
    mounted = ::mkdir(dir.c_str(), 0700) == 0 && ::geteuid() == 0 &&
              ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted) ::umount(dir.c_str());
    ::rmdir(dir.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

// The disk fills while the entries are written, in order or at offsets,
// by one thread or several: the run fails and the earlier index stays,
// alone.
TEST(RunIndex, DiskFullWhileTheEntriesAreWritten) {
  ScratchDir dir;
  std::string words;
  std::string line;
  for (int i = 0; i < 128; ++i) {
    words += "w" + std::to_string(i) + "x\n";
    line += "w" + std::to_string(i) + "x ";
  }
  std::string document;
  for (int i = 0; i < 2000; ++i) document += line + "\n";
  write_file(dir.file("doc"), document);
  write_file(dir.file("words"), words);
  // The index would take about 1.5 MB.
  SmallTmpfs full(dir.file("full"), "256k");
  if (!full.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string earlier = HEADER + "\r\n\r\ncat:\r\n   1";
  write_file(full.dir + "/old.idx", earlier);
  for (const EntryWriting writing : {EntryWriting::in_order, EntryWriting::at_offsets}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(::testing::Message()
                   << (writing == EntryWriting::in_order ? "in order" : "at offsets") << ", "
                   << threads << " threads");
      TextInput doc = open_text(dir.file("doc").c_str());
      TextInput list = open_text(dir.file("words").c_str());
      IndexWriter index = create_index((full.dir + "/old.idx").c_str());
      ASSERT_FALSE(index.failed);
      const IndexLimits limits{INDEX_MEMORY_BUDGET, threads, 0, writing};
      EXPECT_EQ(run_index(doc, list, index, "doc.txt", MARCH_1994, CaseMode::insensitive, limits),
                RunOutcome::not_written);
      EXPECT_EQ(read_file(full.dir + "/old.idx"), earlier);
      EXPECT_EQ(testing::names_in(full.dir), std::vector<std::string>{"old.idx"});
    }
  }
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

namespace locatrix {
namespace {

// The index of `document` for the one word `word` under whole words (and
// whole lines when asked), checked against the per-word oracle.
std::string whole_word_entry(const std::string& document, const std::string& word,
                             bool whole_lines) {
  RunSwitches switches;
  switches.whole_words = true;
  switches.whole_lines = whole_lines;
  const std::string words = word + "\n";
  const std::string expected = testing::index_with(document, words, switches, nullptr);
  const IndexLimits limits{INDEX_MEMORY_BUDGET, 2, 3};
  const std::string index = testing::index_with(document, words, switches, &limits);
  EXPECT_EQ(index, expected);
  return index.substr(HEADER.size());
}

TEST(RunIndex, WholeWords) {
  using namespace std::string_literals;
  struct Case {
    std::string document;
    std::string word;
    bool whole;
    const char* what;
  };
  const Case cases[] = {
      {"concatenate", "cat", false, "inside a word"},
      {"concatenate cat", "cat", true, "one whole occurrence of two"},
      {"cat_", "cat", false, "'_' after"},
      {"_cat", "cat", false, "'_' before"},
      {"cat2", "cat", false, "a digit after"},
      {"caf\xC3\xA9", "caf", false, "precomposed e acute after"},
      {"cafe\xCC\x81", "cafe", false, "a combining mark after"},
      {"caf\xC3\xA9 x", "caf\xC3\xA9", true, "a word ending in a letter of UTF-8"},
      {"\xE2\x80\x9C"
       "cat\xE2\x80\x9D",
       "cat", true, "curly quotes around"},
      {"cat\xE2\x80\x94"
       "dog",
       "cat", true, "an em dash after"},
      {"cat\xE2\x80\x94"
       "dog",
       "dog", true, "an em dash before"},
      {"use C++ here", "c++", true, "punctuation inside the word is not looked at"},
      {"x = -2;", "-2", true, "a word starting with punctuation"},
      {"a-2", "-2", false, "a letter just before, even before punctuation"},
      {"foo: bar", "foo:", true, "a word ending with punctuation"},
      {"\xC3"
       "cat",
       "cat", true, "an invalid byte before"},
      {"cat\xA9", "cat", true, "a stray continuation byte after"},
      {"\xC3\xA9"
       "cat",
       "cat", false, "a whole letter of UTF-8 before"},
      {"cat", "cat", true, "the edges of the line"},
      {"cat\0x"s, "cat", true, "a zero byte ends the text"},
      {"ca\r\rt dog", "cat", true, "CRs dropped"},
      {"x\rcat", "cat", false, "a CR between is dropped"},
  };
  for (const Case& c : cases) {
    for (const bool whole_lines : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (whole_lines ? ", whole lines" : ""));
      const std::string entry = whole_word_entry(c.document, c.word, whole_lines);
      EXPECT_EQ(entry.find("[not found]") == std::string::npos, c.whole) << entry;
    }
  }
}

TEST(RunIndex, WholeWordsAtPieceAndBlockEdges) {
  // A piece edge counts as a non-word edge; whole lines have none, and a
  // read block's edge is no edge of the text.
  const std::string piece_edge = std::string(PIECE_MAX - 4, 'x') + " catdog";
  EXPECT_EQ(whole_word_entry(piece_edge, "cat", false), "\r\n\r\ncat:\r\n   1");
  EXPECT_EQ(whole_word_entry(piece_edge, "dog", false), "\r\n\r\ndog:\r\n   2");
  EXPECT_EQ(whole_word_entry(piece_edge, "cat", true), "\r\n\r\ncat:\r\n   [not found]");
  const std::string block_edge = std::string(READ_BLOCK_SIZE - 3, ' ') + "catdog \xC3\xA9" + "cat";
  EXPECT_EQ(whole_word_entry(block_edge, "cat", true), "\r\n\r\ncat:\r\n   [not found]");
  EXPECT_EQ(whole_word_entry(block_edge, "catdog", true), "\r\n\r\ncatdog:\r\n   1");
  const std::string split_letter = std::string(READ_BLOCK_SIZE - 1, ' ') + "\xC3\xA9" + "cat";
  EXPECT_EQ(whole_word_entry(split_letter, "cat", true), "\r\n\r\ncat:\r\n   [not found]");
}

TEST(RunIndex, Pages) {
  RunSwitches pages;
  pages.pages = true;
  struct Case {
    std::string document;
    std::string words;
    const char* expected;
  };
  const Case cases[] = {
      {"cat\fcat\f\fcat cat\n\fcat\n", "cat\n", "\r\n\r\ncat:\r\n   1, 2, 4, 5"},
      {"a\f\r\fb\n", "b\n", "\r\n\r\nb:\r\n   3"},
      {"x\fy\n", "x\fy\n", "\r\n\r\nx\fy:\r\n   1"},
      {"\f\fz\x1A\f\fz\n", "z\n", "\r\n\r\nz:\r\n   3"},
      {std::string("q\0\f\nq\n", 6), "q\n", "\r\n\r\nq:\r\n   1, 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.document));
    const std::string expected = testing::index_with(c.document, c.words, pages, nullptr);
    EXPECT_EQ(expected.substr(HEADER.size()), c.expected);
    const IndexLimits limits{INDEX_MEMORY_BUDGET, 3, 1};
    EXPECT_EQ(testing::index_with(c.document, c.words, pages, &limits), expected);
  }
}

// The index of `document` under `switches` with the pages labelled
// `labels`, the same with every way of writing the entries, with threads
// and with chunks of a line.
std::string labelled_index(const std::string& document, const std::string& words,
                           const RunSwitches& switches, const std::vector<std::string>& labels) {
  std::string first;
  const IndexLimits plain;
  IndexLimits threads{INDEX_MEMORY_BUDGET, 3, 1};
  threads.entry_writing = EntryWriting::at_offsets;
  IndexLimits ordered{4096, 2, 8};
  ordered.entry_writing = EntryWriting::in_order;
  for (const IndexLimits& limits : {plain, threads, ordered}) {
    const testing::IndexOutcome outcome = testing::index_files(
        document, words, [&](TextInput& doc, TextInput& list, IndexWriter& index) {
          return run_index(doc, list, index, testing::TEST_DOCUMENT_NAME, MARCH_1994, switches,
                           limits, labels) == RunOutcome::written;
        });
    EXPECT_TRUE(outcome.written);
    if (first.empty()) first = outcome.index;
    EXPECT_EQ(outcome.index, first);
  }
  return first.substr(std::min(HEADER.size(), first.size()));
}

TEST(RunIndex, PageLabels) {
  const std::vector<std::string> labels = {"i", "ii", "iii", "iv",  "1",
                                           "2", "3",  "A-1", "A-2", "A-3"};
  // Ten labelled pages, an eleventh past the labels.
  const std::string document =
      "cat dog\fcat dog\fcat\fcat dog\fcat\ndog\fcat\fcat\fcat\fcat\fcat\fdog\n";
  const std::string words = "cat\ndog\nbird\n";
  const auto with = [](auto set) {
    RunSwitches switches;
    set(switches);
    return switches;
  };
  struct Case {
    const char* name;
    RunSwitches switches;
    std::vector<std::string> labels;
    const char* expected;
  };
  const Case cases[] = {
      {"/p /r: runs within a style and a prefix",
       with([](RunSwitches& s) { s.pages = s.ranges = true; }), labels,
       "\r\n\r\ncat:\r\n   i-iv, 1-3, A-1-A-3\r\n\r\ndog:\r\n   i, ii, iv, 1, 11"
       "\r\n\r\nbird:\r\n   [not found]"},
      {"/p: each label, rows of seven", with([](RunSwitches& s) { s.pages = true; }), labels,
       "\r\n\r\ncat:\r\n   i, ii, iii, iv, 1, 2, 3\r\n   A-1, A-2, A-3\r\n\r\ndog:\r\n"
       "   i, ii, iv, 1, 11\r\n\r\nbird:\r\n   [not found]"},
      {"/p /r /n:5: numbered in place of the labels", with([](RunSwitches& s) {
         s.pages = s.ranges = s.numbered = true;
         s.first_number = 5;
       }),
       labels,
       "\r\n\r\ncat:\r\n   5-14\r\n\r\ndog:\r\n   5, 6, 8, 9, 15\r\n\r\nbird:\r\n"
       "   [not found]"},
      {"/p /r /x:3-5: left out by position", with([](RunSwitches& s) {
         s.pages = s.ranges = true;
         s.excluded.ranges = {{3, 5}};
       }),
       labels,
       "\r\n\r\ncat:\r\n   i, ii, 2, 3, A-1-A-3\r\n\r\ndog:\r\n   i, ii, 11\r\n\r\n"
       "bird:\r\n   [not found]"},
      {"/r without /p: the labels are no lines'", with([](RunSwitches& s) { s.ranges = true; }),
       labels, "\r\n\r\ncat:\r\n   1, 2\r\n\r\ndog:\r\n   1, 2\r\n\r\nbird:\r\n   [not found]"},
      {"/p /r, no labels: numbers",
       with([](RunSwitches& s) { s.pages = s.ranges = true; }),
       {},
       "\r\n\r\ncat:\r\n   1-10\r\n\r\ndog:\r\n   1, 2, 4, 5, 11\r\n\r\nbird:\r\n"
       "   [not found]"},
      {"/p /r, labels none of which runs",
       with([](RunSwitches& s) { s.pages = s.ranges = true; }),
       {"A", "B", "C", "x", "x", "", "7", "07", "8", "9"},
       "\r\n\r\ncat:\r\n   A, B, C, x, x, , 7\r\n   07, 8, 9\r\n\r\ndog:\r\n"
       "   A, B, x, x, 11\r\n\r\nbird:\r\n   [not found]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labelled_index(document, words, c.switches, c.labels), c.expected);
  }
}

// Labels long enough that a step of numbers outgrows a buffer's room still
// give every item.
TEST(RunIndex, LongPageLabels) {
  std::vector<std::string> labels;
  std::string document;
  std::string expected = "\r\n\r\ncat:\r\n   ";
  constexpr int PAGES = 300;
  for (int page = 1; page <= PAGES; ++page) {
    labels.push_back(std::string(4000, 'p') + '-' + std::to_string(page) + 'x');
    document += page == PAGES ? "cat\n" : "cat\n\f";
    expected += labels.back();
    if (page == PAGES) break;
    expected += page % NUMBERS_PER_ROW == 0 ? "\r\n   " : ", ";
  }
  RunSwitches switches;
  switches.pages = true;
  EXPECT_EQ(labelled_index(document, "cat\n", switches, labels), expected);
  switches.ranges = true;
  EXPECT_EQ(labelled_index(document, "cat\n", switches, labels), expected);
}

TEST(RunIndex, JoinedLines) {
  // A hit is numbered by the line, or page, of its first character; the
  // blanks, tabs and CRs around a line end that joins are one blank of a
  // word, and a blank line, an empty one, a zero byte or a Ctrl-Z ends
  // every phrase.
  struct Case {
    std::string document;
    std::string word;
    const char* numbers;
    bool whole_words = false;
    bool pages = false;
  };
  const Case cases[] = {
      {"the burnt\noffering\n", "burnt offering", "1"},
      {"burnt\n \t\noffering\n", "burnt offering", "[not found]"},
      {"burnt\n\noffering\n", "burnt offering", "[not found]"},
      {"x burnt \t \r\n\t  offering y\n", "burnt offering", "1"},
      {"x burnt \t \r\n\t  offering y\n", "t o", "1"},
      {"a\nburnt\noffering", "burnt offering", "2"},
      {"Land\nof\nEgypt\n", "land of egypt", "1"},
      {"one\nburnt\noffering of\n the lamb\n", "offering of the lamb", "3"},
      {"burnt\noffering burnt\noffering\n", "burnt offering", "1, 2"},
      // Only one blank, and no tab, stands for a line end.
      {"burnt \n offering\n", "burnt  offering", "[not found]"},
      {"burnt\t\n\toffering\n", "burnt\toffering", "[not found]"},
      {"burnt  offering\n", "burnt  offering", "1"},
      {"burnt \t\noffering\n", "burnt \t offering", "[not found]"},
      // A zero byte ends a line's text: that line joins the one before it
      // but not the one after it.
      {std::string("burnt\0x\noffering\n", 17), "burnt offering", "[not found]"},
      {std::string("burnt\noffering\0x\n", 17), "burnt offering", "1"},
      {std::string("a\n\0b\noffering\n", 14), "a offering", "[not found]"},
      {"burnt\x1A\noffering\n", "burnt offering", "[not found]"},
      {"burnt\noff\x1A"
       "ering\n",
       "burnt off", "1"},
      // Whole words: the joined line end is a non-word character.
      {"burnt\nofferings\n", "burnt offering", "[not found]", true},
      {"xburnt\noffering\n", "burnt offering", "[not found]", true},
      {"a burnt\noffering.\n", "burnt offering", "1", true},
      {"cat\ndog\n", "cat", "1", true},
      {"cat\n dog\n", "dog", "2", true},
      // Pages: the page of the first character, where the page changes
      // inside the hit, next to the joined line end.
      {"x\f\nburnt\n offering\n", "burnt offering", "2", false, true},
      {"burnt\f\noffering\n", "burnt\f offering", "1", false, true},
      {"a\nburnt\n\foffering\n", "burnt \foffering", "1", false, true},
      {"x burnt\noffering\f burnt\nofferings\f burnt\noffering.\n", "burnt offering", "1, 3", true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.document) + " " + ::testing::PrintToString(c.word));
    RunSwitches switches;
    switches.whole_lines = true;
    switches.join_lines = true;
    switches.whole_words = c.whole_words;
    switches.pages = c.pages;
    const std::string words = c.word + "\n";
    const std::string expected = testing::index_with(c.document, words, switches, nullptr);
    std::string lowered = c.word;
    for (char& ch : lowered) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 0x20) : ch;
    EXPECT_EQ(expected.substr(HEADER.size()), "\r\n\r\n" + lowered + ":\r\n   " + c.numbers);
    // A chunk edge at every line feed, so inside every joined line end.
    for (std::size_t size = 1; size <= c.document.size(); ++size) {
      for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        const IndexLimits limits{INDEX_MEMORY_BUDGET, threads, size};
        SCOPED_TRACE("chunks of " + std::to_string(size) + ", threads " + std::to_string(threads));
        ASSERT_EQ(testing::index_with(c.document, words, switches, &limits), expected);
      }
    }
  }
}

}  // namespace
}  // namespace locatrix

TEST(RunIndex, UnicodeCase) {
  struct Case {
    std::string document;
    std::string words;
    std::vector<const char*> switches;
    std::string entries;
    const char* what;
  };
  const std::string cut_letter = std::string(PIECE_MAX - 1, 'x') + "\xC3\x89" + "cole";
  const std::string block_letter = std::string(READ_BLOCK_SIZE - 1, ' ') + "\xC3\x89" + "cole";
  const Case cases[] = {
      {"\xC3\x89"
       "cole\n\xC3\x89\x43OLE\n",
       "\xC3\xA9"
       "cole\n",
       {"/u"},
       "\xC3\xA9"
       "cole:\r\n   1, 2",
       "Latin-1 capitals"},
      {"\xC3\x89"
       "cole\n",
       "\xC3\xA9"
       "cole\n",
       {},
       "\xC3\xA9"
       "cole:\r\n   [not found]",
       "without /u only A-Z fold"},
      {"\xC3\x89"
       "cole\n",
       "\xC3\xA9"
       "cole\n",
       {"/u", "/c"},
       "\xC3\xA9"
       "cole:\r\n   [not found]",
       "/c: /u changes nothing"},
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91\n",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\n",
       {"/u"},
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1:\r\n   1",
       "Greek"},
      {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\xCF\x82\n",
       "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91\xCE\xA3\n",
       {"/u"},
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1\xCF\x83:\r\n   1",
       "final sigma"},
      {"STRASSE\nstrasse\nStra\xC3\x9F"
       "e\n",
       "stra\xC3\x9F"
       "e\n",
       {"/u"},
       "strasse:\r\n   1, 2, 3",
       "sharp s finds ss and SS; the entry shows the folded word"},
      {"\xEF\xAC\x81nding\nfinding\n",
       "FINDING\n\xEF\xAC\x81nding\n",
       {"/u"},
       "finding:\r\n   1, 2\r\n\r\nfinding:\r\n   1, 2",
       "fi ligature"},
      {"273 \xE2\x84\xAA\n", "273 k\n", {"/u"}, "273 k:\r\n   1", "Kelvin sign"},
      {"A\xFF"
       "B\n",
       "a\xFF"
       "b\n",
       {"/u"},
       "a\xFF"
       "b:\r\n   1",
       "an invalid byte compares exactly"},
      {cut_letter,
       "\xC3\xA9"
       "cole\n\x89"
       "COLE\n",
       {"/u"},
       "\xC3\xA9"
       "cole:\r\n   [not found]\r\n\r\n\x89"
       "cole:\r\n   2",
       "the cut splits a sequence: its halves stay"},
      {cut_letter,
       "\xC3\xA9"
       "cole\n",
       {"/u", "/l"},
       "\xC3\xA9"
       "cole:\r\n   1",
       "no cut under /l"},
      {block_letter,
       "\xC3\xA9"
       "cole\n",
       {"/u", "/l"},
       "\xC3\xA9"
       "cole:\r\n   1",
       "a sequence split at a read block's edge is folded as one"},
      {block_letter,
       "\xC3\xA9"
       "cole\n",
       {"/u", "/l", "/w"},
       "\xC3\xA9"
       "cole:\r\n   1",
       "... and whole words"},
      {"\xEF\xAC\x81x \xE2\x84\xAA\n",
       "f\nk\n",
       {"/u", "/w"},
       "f:\r\n   [not found]\r\n\r\nk:\r\n   1",
       "/w looks at the folded text"},
      {"\xEF\xAC\x81x \xE2\x84\xAA\n",
       "f\nk\n",
       {"/u", "/w", "/l"},
       "f:\r\n   [not found]\r\n\r\nk:\r\n   1",
       "/w looks at the folded text, whole lines"},
      {"a\f\xC3\x89\f\xC3\x9F\n",
       "\xC3\xA9\nSS\n",
       {"/u", "/p"},
       "\xC3\xA9:\r\n   2\r\n\r\nss:\r\n   3",
       "pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunSwitches switches = read_switches(c.switches);
    const std::string expected = testing::index_with(c.document, c.words, switches, nullptr);
    EXPECT_EQ(expected.substr(HEADER.size()), "\r\n\r\n" + c.entries);
    for (const IndexLimits& limits : {IndexLimits{}, IndexLimits{INDEX_MEMORY_BUDGET, 3, 1}}) {
      EXPECT_EQ(testing::index_with(c.document, c.words, switches, &limits), expected);
    }
  }
}

}  // namespace
}  // namespace locatrix
