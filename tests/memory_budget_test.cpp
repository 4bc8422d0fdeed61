// The memory budget of the index run: everything allocated from opening the
// inputs to finishing the index stays within IndexLimits::memory_budget,
// counted by a replaced operator new.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "counting_allocator.h"
#include "index/index_run.h"
#include "test_files.h"

namespace locatrix {
namespace {

constexpr Stamp STAMP{2001, 2, 3, 4, 5, 6};
constexpr std::size_t BUDGET = std::size_t{1} << 20;

// Words of three to six letters, many of them in the document.
std::string short_words(std::size_t count) {
  std::string words;
  unsigned state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = 3 + (state >> 16) % 4;
    for (std::size_t k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      words += static_cast<char>('a' + (state >> 16) % 6);
    }
    words += '\n';
  }
  return words;
}

std::string lines_of(const std::string& line, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line + "\n";
  return text;
}

struct BudgetCase {
  const char* name;
  std::string document;
  std::string words;
};

// Peak bytes allocated by a whole run within `limits` under `switches`,
// from opening the inputs to finishing the index; the index in `index`
// when asked for.
std::size_t peak_of_run(const BudgetCase& c, const IndexLimits& limits,
                        const RunSwitches& switches = {}, std::string* index_text = nullptr) {
  testing::ScratchDir dir;
  testing::write_file(dir.file("doc"), c.document);
  testing::write_file(dir.file("words"), c.words);
  testing::start_counting();
  bool written = false;
  {
    TextInput document = open_text(dir.file("doc").c_str());
    TextInput words = open_text(dir.file("words").c_str());
    IndexWriter index = create_index(dir.file("index").c_str());
    written =
        run_index(document, words, index, "doc", STAMP, switches, limits) == RunOutcome::written;
  }
  const std::size_t peak = testing::stop_counting();
  EXPECT_TRUE(written);
  if (index_text != nullptr) *index_text = testing::read_file(dir.file("index"));
  return peak;
}

TEST(RunIndex, StaysWithinTheMemoryBudget) {
  const BudgetCase cases[] = {
      {"many short words", lines_of("abcdef fedcba aabbcc ddeeff abcabc", 1 << 20),
       short_words(20000)},
      {"one huge word", lines_of(std::string(PIECE_MAX, 'q') + "x", 1 << 20),
       std::string(PIECE_MAX, 'q') + "\n"},
      {"hits on every line", lines_of("a e i o u", 3 << 20), "a\ne\ni\n o \nu\na e\n"},
      // More runs than the store's share can list while it holds some: the
      // held ones give way to the entries of those that spill.
      {"many short words, 2 MiB", lines_of("abcdef fedcba aabbcc ddeeff abcabc", 2 << 20),
       short_words(20000)},
      {"many more short words", lines_of("abcdefabcdef", 1 << 20), short_words(40000)},
  };
  for (const BudgetCase& c : cases) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const IndexLimits limits{BUDGET, threads, 0};
      EXPECT_LE(peak_of_run(c, limits), BUDGET);
    }
  }
}

TEST(RunIndex, WordsReadAheadStayWithinTheMemoryBudget) {
  // A budget large enough for the words to be read ahead on a thread of
  // their own, whose blocks count while the batches fill up to it.
  constexpr std::size_t READ_AHEAD_BUDGET = std::size_t{6} << 20;
  const BudgetCase c{"many short words", lines_of("abcdef fedcba aabbcc ddeeff abcabc", 1 << 18),
                     short_words(400000)};
  const IndexLimits limits{READ_AHEAD_BUDGET, 4, 0};
  EXPECT_LE(peak_of_run(c, limits), READ_AHEAD_BUDGET);
}

TEST(RunIndex, UnicodeCaseStaysWithinTheMemoryBudget) {
  // Every scanning thread's buffer of folded text counts, for pieces and
  // for whole lines.
  const BudgetCase cases[] = {
      {"many short words", lines_of("\xC3\x89\xC3\x89 fedcba AABBCC ddeeff \xEF\xAC\x81", 1 << 20),
       short_words(20000)},
      {"hits on every line", lines_of("a \xC3\x89 i o u", 3 << 20),
       "a\n\xC3\xA9\ni\n o \nu\na e\n"},
  };
  for (const BudgetCase& c : cases) {
    for (const bool whole_lines : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole_lines ? ", /l /w" : ""));
      RunSwitches switches;
      switches.unicode_case = true;
      switches.whole_lines = whole_lines;
      switches.whole_words = whole_lines;
      const IndexLimits limits{BUDGET, 4, 0};
      EXPECT_LE(peak_of_run(c, limits, switches), BUDGET);
    }
  }
}

// A book of `pages` pages of a running head, lines of text and a page
// number, each after a form feed.
std::string book_of(std::size_t pages) {
  std::string text;
  for (std::size_t page = 1; page <= pages; ++page) {
    text += "\fChapter " + std::to_string(page / 50 + 1) + ": abc\n\n";
    text += lines_of("abcdef fedcba aabbcc ddeeff abcabc", 1500);
    text += "\n" + std::to_string(page) + "\n";
  }
  return text;
}

TEST(RunIndex, RunningHeadsStayWithinTheMemoryBudget) {
  // The pass that finds the running heads, its threads' buffers and the
  // records of the pages it holds until it decides, and the lines it gives,
  // held through the batches; with pages and joined lines too.
  const BudgetCase cases[] = {
      {"a book", book_of(1500), short_words(20000) + "chapter\n"},
      {"many small pages", lines_of("\fchapter 1\nabcdef fedcba\n7", 150000),
       short_words(20000) + "chapter\n"},
  };
  for (const BudgetCase& c : cases) {
    for (const bool joined : {false, true}) {
      for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads" +
                     (joined ? ", /p /j" : ""));
        RunSwitches switches;
        switches.running_heads = true;
        switches.pages = switches.join_lines = switches.whole_lines = joined;
        std::string index;
        EXPECT_LE(peak_of_run(c, IndexLimits{BUDGET, threads, 0}, switches, &index), BUDGET);
        EXPECT_NE(index.find("chapter:\r\n   [not found]"), std::string::npos);
      }
    }
  }
}

TEST(RunIndex, OneLongLineStaysWithinTheBudgetUnderWholeLines) {
  // A line of 64 MiB is one line under /l, read block by block: the run
  // never holds it, with whole words (a line window) or without, with pages.
  constexpr std::size_t LINE_BUDGET = std::size_t{16} << 20;
  std::string line;
  line.reserve((std::size_t{64} << 20) + 64);
  line += "needle ";
  while (line.size() < (std::size_t{64} << 20)) line += "ab cd\fab ";
  line += "needles needle\n";
  const BudgetCase c{"one long line", line, "needle\nab cd\nzz\n"};
  struct Case {
    bool whole_words;
    bool pages;
    const char* needle;
  };
  const Case cases[] = {
      {false, false, "needle:\r\n   1"},
      {true, false, "needle:\r\n   1"},
      {true, true, "needle:\r\n   1, 7456541"},
  };
  for (const Case& k : cases) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (k.whole_words ? ", /w" : "") +
                   (k.pages ? ", /p" : ""));
      RunSwitches switches;
      switches.whole_lines = true;
      switches.whole_words = k.whole_words;
      switches.pages = k.pages;
      std::string index;
      EXPECT_LE(peak_of_run(c, IndexLimits{LINE_BUDGET, threads, 0}, switches, &index),
                LINE_BUDGET);
      EXPECT_NE(index.find(k.needle), std::string::npos);
      EXPECT_NE(index.find("zz:\r\n   [not found]"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace locatrix
