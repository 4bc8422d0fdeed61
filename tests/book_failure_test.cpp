// A book index run whose allocation fails, anywhere from the first line of
// the concordance to the last unit of the book, on any thread, ends either
// with the whole book in place or with the earlier index byte for byte and
// no other file beside it. The replaced operator new of
// counting_allocator.cpp fails the chosen allocation.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "index/book/book_format.h"
#include "index/book/concordance_pass.h"
#include "index/book/icu_collation.h"
#include "index/book_run.h"
#include "test_files.h"

namespace locatrix {
namespace {

const std::string EARLIER = "an earlier index\r\n";

// A budget small enough for the records to spill, a look-up of several
// batches, a document cut into chunks for several threads.
constexpr IndexLimits LIMITS{std::size_t{1} << 20, 4, std::uint64_t{16} << 10};

std::string document_text() {
  std::string text;
  unsigned state = 11;
  while (text.size() < (std::size_t{1} << 17)) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>((state >> 16) % 9 == 0 ? '\n' : 'a' + (state >> 16) % 6);
  }
  return text;
}

// Lines with headings of one to three levels, merged, with options and
// cross-references, some not found.
std::string concordance_text(std::size_t lines) {
  std::string words;
  unsigned state = 3;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (std::size_t i = 0; i < lines; ++i) {
    std::string search;
    for (std::size_t k = 2 + next() % 4; k > 0; --k) search += static_cast<char>('a' + next() % 7);
    words += search + "\tHead " + std::to_string(next() % 40);
    if (next() % 2 == 0) words += ": sub " + std::to_string(next() % 5);
    if (next() % 5 == 0) words += "\tword";
    if (next() % 7 == 0) words += "\tsee also Head 1";
    words += '\n';
  }
  return words + "\tHead 99\tsee Head 1\n";
}

struct Attempt {
  bool written = false;            // the book took the index's place
  std::string index;               // the index file afterwards
  std::vector<std::string> names;  // the files in the directory afterwards
  std::size_t allocations = 0;
};

// One run in a fresh directory holding the earlier index, with the `nth`
// allocation failing (0: none); one that escapes the run is caught as the
// program's entry catches it.
Attempt attempt(const std::string& document, const std::string& words, std::size_t nth) {
  testing::ScratchDir dir;
  testing::write_file(dir.file("doc"), document);
  testing::write_file(dir.file("words"), words);
  testing::write_file(dir.file("index"), EARLIER);
  Attempt result;
  RunSwitches switches;
  switches.book = true;
  try {
    TextInput doc = open_text(dir.file("doc").c_str());
    TextInput list = open_text(dir.file("words").c_str());
    Concordance concordance;
    testing::fail_allocation(nth);
    testing::start_counting();
    const ConcordanceRead read =
        read_concordance(list, "words", switches, icu_collate_functions(), "", LIMITS.threads,
                         concordance, [](const std::string&) {});
    if (read == ConcordanceRead::read) {
      IndexWriter index = create_index(dir.file("index").c_str());
      const auto format = make_book_format(BookFormatKind::text, {false, true});
      result.written = run_book_index(doc, list, concordance, index, "doc", switches, LIMITS, {},
                                      *format, [](std::string_view) {}) == RunOutcome::written &&
                       finish_index(index);
    }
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

TEST(BookIndex, FailedAllocationLeavesTheEarlierIndex) {
  const std::string document = document_text();
  const std::string words = concordance_text(3000);
  const Attempt clean = attempt(document, words, 0);
  ASSERT_TRUE(clean.written);
  const std::vector<std::string> names = {"doc", "index", "words"};
  ASSERT_EQ(clean.names, names);
  ASSERT_GT(clean.allocations, 100u);
  std::vector<std::size_t> failing;
  for (std::size_t n = 1; n <= 4; ++n) failing.push_back(n);
  constexpr std::size_t SPREAD = 60;
  for (std::size_t k = 1; k < SPREAD; ++k) failing.push_back(clean.allocations * k / SPREAD);
  for (std::size_t back = 3; back > 0; --back) failing.push_back(clean.allocations + 1 - back);
  std::size_t failed_runs = 0;
  for (const std::size_t nth : failing) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(clean.allocations));
    const Attempt run = attempt(document, words, nth);
    EXPECT_EQ(run.names, names);
    if (run.written) {
      EXPECT_EQ(run.index, clean.index);
    } else {
      ++failed_runs;
      EXPECT_EQ(run.index, EARLIER);
    }
  }
  EXPECT_GT(failed_runs, 0u);
}

}  // namespace
}  // namespace locatrix
