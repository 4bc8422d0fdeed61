// A book index run whose allocation fails, anywhere from the first line of
// the concordance to the last unit of the book, on any thread, ends either
// with the whole book in place or with the earlier index byte for byte and
// no other file beside it (failing_allocation_runs.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "failing_allocation_runs.h"
#include "index/book/book_format.h"
#include "index/book/concordance_pass.h"
#include "index/book/icu_collation.h"
#include "index/book_run.h"
#include "test_files.h"

namespace locatrix {
namespace {

// Lines with headings of one to three levels, merged, with options and
// cross-references, some not found.
std::string concordance_text(std::size_t lines) {
  std::string words;
  testing::InputRandom random{3u};
  for (std::size_t i = 0; i < lines; ++i) {
    std::string search;
    for (std::size_t k = 2 + random.next() % 4; k > 0; --k) {
      search += static_cast<char>('a' + random.next() % 7);
    }
    words += search + "\tHead " + std::to_string(random.next() % 40);
    if (random.next() % 2 == 0) words += ": sub " + std::to_string(random.next() % 5);
    if (random.next() % 5 == 0) words += "\tword";
    if (random.next() % 7 == 0) words += "\tsee also Head 1";
    words += '\n';
  }
  return words + "\tHead 99\tsee Head 1\n";
}

// The concordance read and the book written in the text format from the
// directory's files.
bool book_run(const testing::ScratchDir& dir, const std::function<void()>& arm) {
  RunSwitches switches;
  switches.book = true;
  TextInput doc = open_text(dir.file("doc").c_str());
  TextInput list = open_text(dir.file("words").c_str());
  Concordance concordance;
  arm();
  const ConcordanceRead read =
      read_concordance(list, "words", switches, icu_collate_functions(), "",
                       testing::FAILING_RUN_LIMITS.threads, concordance, [](const std::string&) {});
  if (read != ConcordanceRead::read) return false;
  IndexWriter index = create_index(dir.file("index").c_str());
  const auto format = make_book_format(BookFormatKind::text, {false, true});
  return run_book_index(doc, list, concordance, index, "doc", switches, testing::FAILING_RUN_LIMITS,
                        {}, *format, [](std::string_view) {}) == RunOutcome::written &&
         finish_index(index);
}

TEST(BookIndex, FailedAllocationLeavesTheEarlierIndex) {
  const std::string document = testing::letters_document(11);
  const std::string words = concordance_text(3000);
  const testing::FailingRun clean = testing::run_failing(document, words, 0, false, book_run);
  ASSERT_TRUE(clean.written);
  const std::vector<std::string> names = {"doc", "index", "words"};
  ASSERT_EQ(clean.names, names);
  ASSERT_GT(clean.allocations, 100u);
  const std::vector<std::size_t> failing =
      testing::failing_allocations(clean.allocations, 4, 60, 3);
  constexpr bool PERSISTENCES[] = {false};
  EXPECT_GT(testing::expect_whole_or_earlier(document, words, clean, names, failing, PERSISTENCES,
                                             book_run),
            0u);
}

}  // namespace
}  // namespace locatrix
