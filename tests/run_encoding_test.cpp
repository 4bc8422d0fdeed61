// The run encoding of a log: sorted by counting its words or by a radix
// sort, staged or not, a run's bytes and partitions are the same, and are
// those of the log sorted by word and encoded on its own.
#include "index/hits/run_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace locatrix {
namespace {

struct Encoded {
  std::vector<HitEvent> sorted;
  std::vector<unsigned char> bytes;
  std::vector<std::uint32_t> part_start;
  bool operator==(const Encoded&) const = default;
};

// The log sorted by word, each word's events in their order, and encoded
// as a run too long for any buffer given is: counted, then written.
Encoded expected_run(std::vector<HitEvent> events, std::size_t partition_words,
                     std::size_t partitions) {
  std::stable_sort(events.begin(), events.end(),
                   [](HitEvent a, HitEvent b) { return (a >> PIECE_BITS) < (b >> PIECE_BITS); });
  Encoded run{events, {}, std::vector<std::uint32_t>(partitions + 1)};
  const SortedRun sorted{events.data(), events.size(), partition_words, partitions};
  run.bytes.resize(static_cast<std::size_t>(encode_run(sorted, {}, run.part_start.data())));
  encode_run_into(sorted, run.bytes);
  return run;
}

// sort_and_stage's run of the log with `counts` counts, its bytes encoded
// where it stored them or, when it had no room for them, again.
Encoded staged_run(std::vector<HitEvent> events, std::size_t partition_words,
                   std::size_t partitions, std::size_t counts) {
  std::vector<HitEvent> scratch(events.size());
  std::vector<std::uint32_t> count_room(counts);
  Encoded run;
  run.part_start.resize(partitions + 1);
  const StagedRun staged =
      sort_and_stage(events.data(), scratch.data(), events.size(), partition_words, partitions,
                     run.part_start.data(), count_room);
  run.sorted.assign(staged.sorted.events, staged.sorted.events + staged.sorted.count);
  run.bytes.resize(static_cast<std::size_t>(staged.length));
  if (staged.staged) {
    EXPECT_LE(staged.length, staged.staging.size());
    std::copy_n(staged.staging.data(), run.bytes.size(), run.bytes.begin());
  } else {
    EXPECT_GT(staged.length, staged.staging.size());
    encode_run_into(staged.sorted, run.bytes);
  }
  return run;
}

TEST(SortAndStage, SameRunWhateverSortsIt) {
  const struct {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> hits;  // (word, piece), pieces ascending
    std::size_t partition_words;
    std::size_t partitions;
  } cases[] = {
      {"one hit", {{0, 1}}, 1, 1},
      {"words out of order, repeats dropped, a repeat last",
       {{3, 1}, {0, 1}, {3, 1}, {3, 2}, {1, 5}, {0, 9}, {3, 9}, {3, 9}},
       2,
       2},
      {"a word's pieces far apart, in steps of several bytes",
       {{2, 1}, {0, 100}, {2, 128}, {2, 129}, {2, 20000}, {2, 20000}, {2, PIECE_LIMIT - 1}},
       3,
       1},
      {"ids after the last partition's first, partitions without hits",
       {{9, 4}, {1, 5}, {7, 6}, {9, 6}},
       2,
       3},
      {"ids beyond what an 11-bit digit holds",
       {{70000, 1}, {5, 2}, {2048, 3}, {70000, 3}, {2047, 4}, {5, 4}},
       35001,
       2},
      // 8 + 10 bytes for two events of 16 bytes: not staged, encoded again.
      {"a run longer than the buffer it is staged in",
       {{70000, PIECE_LIMIT - 2}, {0, PIECE_LIMIT - 1}},
       70001,
       1},
  };
  for (const auto& c : cases) {
    std::vector<HitEvent> events;
    std::uint32_t highest = 0;
    for (const auto& [word, piece] : c.hits) {
      events.push_back(hit_event(word, piece));
      highest = std::max(highest, word);
    }
    const Encoded expected = expected_run(events, c.partition_words, c.partitions);
    // No count (a radix sort), a count short of the highest id by one, and
    // one for every id.
    for (const std::size_t counts : {std::size_t{0}, std::size_t{highest}, std::size_t{highest} + 1,
                                     std::size_t{highest} + 100}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(counts) + " counts");
      EXPECT_EQ(staged_run(events, c.partition_words, c.partitions, counts), expected);
    }
  }
}

// A log of many words whose events interleave, as a scan logs them.
TEST(SortAndStage, SameRunForAScanLikeLog) {
  constexpr std::uint32_t WORDS = 5000;
  std::vector<HitEvent> events;
  unsigned state = 99;
  for (std::uint64_t piece = 1; piece <= 3000; ++piece) {
    for (int k = 0; k < 7; ++k) {
      state = state * 1103515245u + 12345u;
      // Words of low ids often, the others seldom; the same word twice in
      // a piece now and then.
      const std::uint32_t word = (state >> 16) % 4 == 0 ? (state >> 8) % WORDS : (state >> 16) % 12;
      events.push_back(hit_event(word, piece));
    }
  }
  const Encoded expected = expected_run(events, 50, 100);
  for (const std::size_t counts : {std::size_t{0}, std::size_t{WORDS}}) {
    SCOPED_TRACE(std::to_string(counts) + " counts");
    EXPECT_EQ(staged_run(events, 50, 100, counts), expected);
  }
}

}  // namespace
}  // namespace locatrix
