// Runs whose allocation fails at a chosen point, for the tests that such a
// run ends either with the whole index in place or with the earlier index
// byte for byte and no other file beside it. Each run is made in a fresh
// directory that holds the document "doc", the words file "words" and the
// earlier index "index"; the replaced operator new of counting_allocator.cpp
// fails the chosen allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "index/index_run.h"
#include "test_files.h"

namespace locatrix::testing {

// The earlier index of every run's directory.
inline const std::string EARLIER_INDEX = "an earlier index\r\n";

// A budget small enough for several batches whose hits or records spill,
// on a document cut into chunks for several threads.
inline constexpr IndexLimits FAILING_RUN_LIMITS{std::size_t{1} << 20, 4, std::uint64_t{16} << 10};

// The pseudo-random numbers the runs' inputs are made of, the same from
// the same seed.
struct InputRandom {
  unsigned state = 0;
  // The next number, below 2^16.
  unsigned next() {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  }
};

// A document of 128 KiB of lines of the letters a to f, the same for the
// same `seed`.
std::string letters_document(unsigned seed);

struct FailingRun {
  bool written = false;            // the run put the index in place
  std::string index;               // the index file afterwards
  std::vector<std::string> names;  // the files in the directory afterwards
  std::size_t allocations = 0;     // counted from arm() to the run's end
};

// A run in `dir`: it opens what it needs, calls arm() just before the work
// whose allocations may fail, and says whether it put the index in place.
using RunInDir = std::function<bool(const ScratchDir& dir, const std::function<void()>& arm)>;

// `run` over `document` and `words`, with the `nth` allocation after arm()
// failing (0: none), and with `persistent` every one after it too. An
// allocation failure that escapes the run is caught as the program's entry
// catches it, after the files are gone.
FailingRun run_failing(const std::string& document, const std::string& words, std::size_t nth,
                       bool persistent, const RunInDir& run);

// The allocations to fail of a run that makes `total`: the first `first`,
// then `total * k / spread` for k from 1 to spread - 1, then the last `last`.
std::vector<std::size_t> failing_allocations(std::size_t total, std::size_t first,
                                             std::size_t spread, std::size_t last);

// Runs `run` failing each of `failing`, under each of `persistences`, and
// expects each to leave the files `names` and either `clean`'s index or the
// earlier one; returns how many left the earlier one.
std::size_t expect_whole_or_earlier(const std::string& document, const std::string& words,
                                    const FailingRun& clean, const std::vector<std::string>& names,
                                    std::span<const std::size_t> failing,
                                    std::span<const bool> persistences, const RunInDir& run);

}  // namespace locatrix::testing
