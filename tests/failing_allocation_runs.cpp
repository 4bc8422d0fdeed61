/*
 * Makes runs whose allocations fail on demand and judges what they leave behind.
 * expect_whole_or_earlier calls run_failing once for each pairing of persistence and allocation
 * number, and run_failing builds a directory, lets the run arm the fault through a callback, and
 * gathers the outcome. The fault and the count belong to the counting allocator, not to a run, so
 * the runs must follow one another.
 */
#include "failing_allocation_runs.h"

#include <gtest/gtest.h>

#include <new>

#include "counting_allocator.h"

namespace locatrix::testing {

std::string letters_document(unsigned seed) {
  std::string text;
  InputRandom random{seed};
  while (text.size() < (std::size_t{1} << 17)) {
    // A multiple of 9 ends the line; otherwise the remainder by 6 picks the letter, so 10 gives
    // 'e'.
    const unsigned number = random.next();
    text += static_cast<char>(number % 9 == 0 ? '\n' : 'a' + number % 6);
  }
  return text;
}

FailingRun run_failing(const std::string& document, const std::string& words, std::size_t nth,
                       bool persistent, const RunInDir& run) {
  ScratchDir dir;
  write_file(dir.file("doc"), document);
  write_file(dir.file("words"), words);
  write_file(dir.file("index"), EARLIER_INDEX);
  FailingRun result;
  try {
    result.written = run(dir, [&] {
      fail_allocation(nth, persistent);
      start_counting();
    });
  } catch (const std::bad_alloc&) {
    result.written = false;
  }
  // Counting stops and the fault is disarmed before the directory is read back, because those
  // reads allocate too.
  stop_counting();
  result.allocations = counted_allocations();
  fail_allocation(0);
  result.index = read_file(dir.file("index"));
  result.names = names_in(dir.path);
  return result;
}

std::vector<std::size_t> failing_allocations(std::size_t total, std::size_t first,
                                             std::size_t spread, std::size_t last) {
  std::vector<std::size_t> failing;
  for (std::size_t n = 1; n <= first; ++n) failing.push_back(n);
  // With total 100, first 2, spread 4 and last 2 the list is 1, 2, 25, 50, 75, 99, 100.
  for (std::size_t k = 1; k < spread; ++k) failing.push_back(total * k / spread);
  for (std::size_t back = last; back > 0; --back) failing.push_back(total + 1 - back);
  return failing;
}

std::size_t expect_whole_or_earlier(const std::string& document, const std::string& words,
                                    const FailingRun& clean, const std::vector<std::string>& names,
                                    std::span<const std::size_t> failing,
                                    std::span<const bool> persistences, const RunInDir& run) {
  std::size_t failed_runs = 0;
  for (const bool persistent : persistences) {
    for (const std::size_t nth : failing) {
      SCOPED_TRACE("allocation " + std::to_string(nth) + " of " +
                   std::to_string(clean.allocations) + (persistent ? " and after" : " only"));
      const FailingRun attempt = run_failing(document, words, nth, persistent, run);
      EXPECT_EQ(attempt.names, names);
      if (attempt.written) {
        EXPECT_EQ(attempt.index, clean.index);
      } else {
        ++failed_runs;
        EXPECT_EQ(attempt.index, EARLIER_INDEX);
      }
    }
  }
  return failed_runs;
}

}  // namespace locatrix::testing
