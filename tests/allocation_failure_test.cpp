// A run whose allocation fails, at any point from the first batch to the
// last entry, ends either with the whole index in place or with the earlier
// index byte for byte and no other file beside it. The replaced operator
// new of counting_allocator.cpp fails the chosen allocation.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "index/index_run.h"
#include "test_files.h"

namespace locatrix {
namespace {

constexpr Stamp STAMP{2001, 2, 3, 4, 5, 6};
const std::string EARLIER = "an earlier index\r\n";

// A budget small enough for several batches whose hits spill, on a
// document cut into chunks for several threads.
constexpr IndexLimits LIMITS{std::size_t{1} << 20, 4, std::uint64_t{16} << 10};

// Words in the order a words file might hold them: short ones over a small
// alphabet, most of which occur, between long ones that make the automaton
// large and seldom occur.
std::string mixed_words(std::size_t count) {
  std::string words;
  unsigned state = 2024;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const bool short_word = i % 4 == 0;
    const std::size_t length = short_word ? 3 + next() % 3 : 10 + next() % 8;
    for (std::size_t k = 0; k < length; ++k) {
      words += static_cast<char>('a' + next() % (short_word ? 5 : 26));
    }
    words += '\n';
  }
  return words;
}

std::string document_text() {
  std::string text;
  unsigned state = 7;
  while (text.size() < (std::size_t{1} << 17)) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>((state >> 16) % 9 == 0 ? '\n' : 'a' + (state >> 16) % 6);
  }
  return text;
}

struct Attempt {
  bool written = false;            // run_index put the index in place
  std::string index;               // the index file afterwards
  std::vector<std::string> names;  // the files in the directory afterwards
  std::size_t allocations = 0;
};

// One run in a fresh directory holding the earlier index, with the `nth`
// allocation of run_index failing (0: none). An allocation failure that
// escapes run_index is caught as the program's entry catches it, after the
// files are gone.
Attempt attempt(const std::string& document, const std::string& words, std::size_t nth,
                bool persistent, const RunSwitches& switches = CaseMode::insensitive) {
  testing::ScratchDir dir;
  testing::write_file(dir.file("doc"), document);
  testing::write_file(dir.file("words"), words);
  testing::write_file(dir.file("index"), EARLIER);
  Attempt result;
  try {
    TextInput doc = open_text(dir.file("doc").c_str());
    TextInput list = open_text(dir.file("words").c_str());
    IndexWriter index = create_index(dir.file("index").c_str());
    testing::fail_allocation(nth, persistent);
    testing::start_counting();
    result.written =
        run_index(doc, list, index, "doc", STAMP, switches, LIMITS) == RunOutcome::written;
  } catch (const std::bad_alloc&) {
    result.written = false;
  }
  testing::stop_counting();
  result.allocations = testing::counted_allocations();
  testing::fail_allocation(0);
  result.index = testing::read_file(dir.file("index"));
  result.names = testing::names_in(dir.path);
  return result;
}

TEST(RunIndex, FailedAllocationLeavesTheEarlierIndex) {
  const std::string document = document_text();
  const std::string words = mixed_words(10000);
  const Attempt clean = attempt(document, words, 0, false);
  ASSERT_TRUE(clean.written);
  const std::vector<std::string> names = {"doc", "index", "words"};
  ASSERT_EQ(clean.names, names);
  ASSERT_GT(clean.allocations, 100u);

  // The first allocations, then a spread over the whole run, then the last.
  std::vector<std::size_t> failing;
  for (std::size_t n = 1; n <= 8; ++n) failing.push_back(n);
  constexpr std::size_t SPREAD = 48;
  for (std::size_t k = 1; k < SPREAD; ++k) failing.push_back(clean.allocations * k / SPREAD);
  for (std::size_t back = 3; back > 0; --back) failing.push_back(clean.allocations + 1 - back);

  std::size_t failed_runs = 0;
  for (const bool persistent : {false, true}) {
    for (const std::size_t nth : failing) {
      SCOPED_TRACE("allocation " + std::to_string(nth) + " of " +
                   std::to_string(clean.allocations) + (persistent ? " and after" : " only"));
      const Attempt run = attempt(document, words, nth, persistent);
      EXPECT_EQ(run.names, names);
      if (run.written) {
        EXPECT_EQ(run.index, clean.index);
      } else {
        ++failed_runs;
        EXPECT_EQ(run.index, EARLIER);
      }
    }
  }
  // Failing every allocation from the first one on cannot give an index.
  EXPECT_GT(failed_runs, 0u);
}

TEST(RunIndex, FailedAllocationUnderRunningHeadsLeavesTheEarlierIndex) {
  // A book's pages, whose running heads are found before the first batch
  // by threads that each hold their chunks' pages and keys: every one of
  // the run's first allocations fails in turn, then a spread of the rest.
  std::string document;
  const std::string text = document_text();
  for (std::size_t at = 0; at < text.size(); at += 2000) {
    document += "\fChapter " + std::to_string(at / 20000) + "\n" + text.substr(at, 2000) + "\n7\n";
  }
  const std::string words = mixed_words(2000) + "chapter\n";
  RunSwitches switches;
  switches.running_heads = switches.join_lines = switches.whole_lines = switches.pages = true;
  const Attempt clean = attempt(document, words, 0, false, switches);
  ASSERT_TRUE(clean.written);
  ASSERT_NE(clean.index.find("chapter:\r\n   [not found]"), std::string::npos);
  const std::vector<std::string> names = {"doc", "index", "words"};
  std::vector<std::size_t> failing;
  for (std::size_t n = 1; n <= 40; ++n) failing.push_back(n);
  constexpr std::size_t SPREAD = 16;
  for (std::size_t k = 1; k < SPREAD; ++k) failing.push_back(clean.allocations * k / SPREAD);
  for (const bool persistent : {false, true}) {
    for (const std::size_t nth : failing) {
      SCOPED_TRACE("allocation " + std::to_string(nth) + " of " +
                   std::to_string(clean.allocations) + (persistent ? " and after" : " only"));
      const Attempt run = attempt(document, words, nth, persistent, switches);
      EXPECT_EQ(run.names, names);
      EXPECT_EQ(run.index, run.written ? clean.index : EARLIER);
    }
  }
}

}  // namespace
}  // namespace locatrix
