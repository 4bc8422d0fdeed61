#include "index/word_batch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::write_file;
using Batches = std::vector<std::vector<std::string>>;

// How a batch is taken: in one call, stopped short at `pause_bytes` and
// finished by a second call, and the first call on a thread of its own.
struct Taking {
  const char* name;
  std::size_t pause_bytes;  // SIZE_MAX: one call
  bool on_thread;
};

// The batches of the words file at `path` under `budget` and `rules`,
// each taken as `taking` says.
Batches batches_of(const std::string& path, const WordRules& rules, std::size_t budget,
                   const Taking& taking) {
  TextInput words = open_text(path.c_str());
  WordQueue queue(rules);
  const MatcherBuilder none;
  top_up(queue, words, none);
  Batches batches;
  while (queue.count > 0) {
    MatcherBuilder builder;
    bool complete = false;
    if (taking.on_thread) {
      BatchFill fill;
      fill.builder = &builder;
      fill.words = &words;
      fill.budget = budget;
      fill.threads = 2;
      fill.queue = &queue;
      fill.pause_bytes = taking.pause_bytes;
      EXPECT_TRUE(start_fill(fill));
      finish_fill(fill);
      EXPECT_FALSE(fill.failed);
      complete = fill.complete;
    } else {
      complete = fill_batch(builder, words, {}, budget, 2, queue, taking.pause_bytes);
    }
    if (!complete) {
      // Stopped before a word would take it past the bytes, if it holds one.
      EXPECT_TRUE(word_count(builder) == 0 || builder_bytes(builder) <= taking.pause_bytes);
      EXPECT_TRUE(fill_batch(builder, words, {}, budget, 2, queue));
    }
    std::vector<std::string> batch;
    for (std::uint32_t id = 0; id < word_count(builder); ++id) {
      batch.emplace_back(word_text(builder, id));
    }
    batches.push_back(batch);
  }
  return batches;
}

// Words of three to twelve letters, now and then with blanks and empty
// lines, some of them repeated, and every so often one past the prefix
// table's eight bytes that shares a long stem with others.
std::string many_words(std::size_t count) {
  std::string file;
  unsigned state = 7;
  const auto next = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (next(7) == 0) file += std::string(20 + next(20), 'S');
    for (unsigned k = 3 + next(10); k > 0; --k) file += "abcdeFG"[next(7)];
    file += next(9) == 0 ? " \t\n\n" : "\n";
  }
  return file;
}

TEST(FillBatch, StoppedShortAndFinishedEndsAtTheSameWords) {
  const Taking takings[] = {
      {"stopped before the first word", 0, false},
      {"stopped after a few words", 4096, false},
      {"stopped midway", 60000, false},
      {"stopped short of a larger batch", 300000, false},
      {"on a thread, stopped before the first word", 0, true},
      {"on a thread, stopped midway", 60000, true},
      {"on a thread, whole", SIZE_MAX, true},
  };
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one word", "word\n"},
      {"many words", many_words(30000)},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    write_file(dir.file("words"), c.file);
    for (const bool whole_lines : {false, true}) {
      const WordRules rules{whole_lines, true, false, {}};
      for (const std::size_t budget : {std::size_t{1} << 20, std::size_t{4} << 20}) {
        const Batches expected =
            batches_of(dir.file("words"), rules, budget, {"", SIZE_MAX, false});
        if (c.file.size() > 100000) {
          EXPECT_GT(expected.size(), 1u);
        }
        for (const Taking& taking : takings) {
          SCOPED_TRACE(std::string(c.name) + ", " + taking.name + (whole_lines ? ", lines" : "") +
                       ", budget " + std::to_string(budget));
          EXPECT_TRUE(batches_of(dir.file("words"), rules, budget, taking) == expected);
        }
      }
    }
  }
}

TEST(BatchFill, AFailedAllocationFailsTheBatchOnItsThread) {
  // Without a catch on its thread, the failure would end the program.
  testing::ScratchDir dir;
  write_file(dir.file("words"), many_words(5000));
  for (const std::size_t nth : {std::size_t{1}, std::size_t{3}, std::size_t{12}}) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    TextInput words = open_text(dir.file("words").c_str());
    WordQueue queue(WordRules{false, true, false, {}});
    MatcherBuilder builder;
    BatchFill fill;
    fill.builder = &builder;
    fill.words = &words;
    fill.budget = std::size_t{4} << 20;
    fill.threads = 2;
    fill.queue = &queue;
    fill.pause_bytes = SIZE_MAX;
    testing::fail_allocation(nth);
    testing::start_counting();
    const bool started = start_fill(fill);
    finish_fill(fill);
    testing::stop_counting();
    testing::fail_allocation(0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(fill.failed);
  }
}

}  // namespace
}  // namespace locatrix
