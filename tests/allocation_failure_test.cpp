// A run whose allocation fails, at any point from the first batch to the
// last entry, ends either with the whole index in place or with the earlier
// index byte for byte and no other file beside it (failing_allocation_runs.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "failing_allocation_runs.h"
#include "index/index_run.h"
#include "test_files.h"

namespace locatrix {
namespace {

constexpr Stamp STAMP{2001, 2, 3, 4, 5, 6};

// Words in the order a words file might hold them: short ones over a small
// alphabet, most of which occur, between long ones that make the automaton
// large and seldom occur.
std::string mixed_words(std::size_t count) {
  std::string words;
  testing::InputRandom random{2024u};
  for (std::size_t i = 0; i < count; ++i) {
    const bool short_word = i % 4 == 0;
    const std::size_t length = short_word ? 3 + random.next() % 3 : 10 + random.next() % 8;
    for (std::size_t k = 0; k < length; ++k) {
      words += static_cast<char>('a' + random.next() % (short_word ? 5 : 26));
    }
    words += '\n';
  }
  return words;
}

// run_index under `switches` on the directory's files.
testing::RunInDir index_run(const RunSwitches& switches = CaseMode::insensitive) {
  return [switches](const testing::ScratchDir& dir, const std::function<void()>& arm) {
    TextInput doc = open_text(dir.file("doc").c_str());
    TextInput list = open_text(dir.file("words").c_str());
    IndexWriter index = create_index(dir.file("index").c_str());
    arm();
    return run_index(doc, list, index, "doc", STAMP, switches, testing::FAILING_RUN_LIMITS) ==
           RunOutcome::written;
  };
}

TEST(RunIndex, FailedAllocationLeavesTheEarlierIndex) {
  const std::string document = testing::letters_document(7);
  const std::string words = mixed_words(10000);
  const testing::FailingRun clean = testing::run_failing(document, words, 0, false, index_run());
  ASSERT_TRUE(clean.written);
  const std::vector<std::string> names = {"doc", "index", "words"};
  ASSERT_EQ(clean.names, names);
  ASSERT_GT(clean.allocations, 100u);

  // The first allocations, then a spread over the whole run, then the last.
  const std::vector<std::size_t> failing =
      testing::failing_allocations(clean.allocations, 8, 48, 3);
  constexpr bool PERSISTENCES[] = {false, true};
  const std::size_t failed_runs = testing::expect_whole_or_earlier(
      document, words, clean, names, failing, PERSISTENCES, index_run());
  // Failing every allocation from the first one on cannot give an index.
  EXPECT_GT(failed_runs, 0u);
}

TEST(RunIndex, FailedAllocationUnderRunningHeadsLeavesTheEarlierIndex) {
  // A book's pages, whose running heads are found before the first batch
  // by threads that each hold their chunks' pages and keys: every one of
  // the run's first allocations fails in turn, then a spread of the rest.
  std::string document;
  const std::string text = testing::letters_document(7);
  for (std::size_t at = 0; at < text.size(); at += 2000) {
    document += "\fChapter " + std::to_string(at / 20000) + "\n" + text.substr(at, 2000) + "\n7\n";
  }
  const std::string words = mixed_words(2000) + "chapter\n";
  RunSwitches switches;
  switches.running_heads = switches.join_lines = switches.whole_lines = switches.pages = true;
  const testing::FailingRun clean =
      testing::run_failing(document, words, 0, false, index_run(switches));
  ASSERT_TRUE(clean.written);
  ASSERT_NE(clean.index.find("chapter:\r\n   [not found]"), std::string::npos);
  const std::vector<std::string> names = {"doc", "index", "words"};
  const std::vector<std::size_t> failing =
      testing::failing_allocations(clean.allocations, 40, 16, 0);
  constexpr bool PERSISTENCES[] = {false, true};
  testing::expect_whole_or_earlier(document, words, clean, names, failing, PERSISTENCES,
                                   index_run(switches));
}

}  // namespace
}  // namespace locatrix
