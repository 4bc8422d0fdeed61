// The hit store: runs held in memory or spilled to a file give back the
// same pieces, each word's ascending and once, in chunk order.
#include "index/hits/hit_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "counting_allocator.h"
#include "index/hits/hit_join.h"
#include "index/hits/waves.h"

namespace locatrix {
namespace {

struct RunInput {
  std::uint32_t chunk;
  std::uint32_t sequence;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> hits;  // (word, piece), pieces ascending
};

enum class ReadBack { all_at_once, one_partition_a_wave, streamed };

// Every word's pieces as the joins of the partitions give them, `max` at a
// time; the runs sorted with a count for every word when `counted`. Only
// the words that are multiples of `stride` are asked for, each at most
// `calls` times.
std::vector<std::vector<std::uint64_t>> joined(
    const std::vector<RunInput>& runs, std::size_t memory_share,
    const std::vector<std::uint64_t>& chunk_offset, std::size_t chunk_limit, std::uint32_t words,
    std::size_t partitions, std::size_t max, ReadBack wave, bool counted = false,
    std::size_t stride = 1, std::size_t calls = SIZE_MAX) {
  HitStore store;
  store.memory_share = memory_share;
  store.partitions = partitions;
  store.partition_words = (words + partitions - 1) / partitions;
  for (const RunInput& run : runs) {
    std::vector<HitEvent> events;
    for (const auto& [word, piece] : run.hits) events.push_back(hit_event(word, piece));
    std::vector<HitEvent> scratch(events.size());
    std::vector<std::uint32_t> counts(counted ? words : 0);
    EXPECT_TRUE(add_run(store, run.chunk, run.sequence, events.data(), events.size(),
                        scratch.data(), counts));
  }
  if (memory_share == 0 && !runs.empty()) {
    EXPECT_EQ(store.spilled_runs, store.runs.size());
  }
  // The store keeps within its share while it holds any run.
  if (store.spilled_runs < store.runs.size()) {
    EXPECT_LE(store.memory_bytes, memory_share);
  }
  order_runs(store, chunk_limit);
  std::vector<std::vector<std::uint64_t>> pieces(words);
  std::vector<std::uint64_t> out(max);
  HitJoin join;
  HitWave read_back;
  for (std::size_t partition = 0; partition < partitions; ++partition) {
    // A wave of all partitions, or of one, or one streamed through windows
    // of the least size.
    if (partition == 0 || wave != ReadBack::all_at_once) {
      const std::size_t end = wave == ReadBack::all_at_once ? partitions : partition + 1;
      EXPECT_TRUE(
          load_wave(store, partition, end, wave == ReadBack::streamed ? 0 : SIZE_MAX, read_back));
      EXPECT_EQ(read_back.streamed, wave == ReadBack::streamed && !store.runs.empty());
    }
    join_hits(join, store, read_back, partition, chunk_offset, 0);
    const std::size_t first = partition * store.partition_words;
    for (std::size_t word = first;
         word < std::min<std::size_t>(words, first + store.partition_words); ++word) {
      if (word % stride != 0) continue;
      for (std::size_t call = 0; call < calls; ++call) {
        const std::size_t given =
            next_pieces(join, static_cast<std::uint32_t>(word), out.data(), max);
        if (given == 0) break;
        pieces[word].insert(pieces[word].end(), out.data(), out.data() + given);
      }
    }
    EXPECT_FALSE(join.failed);
  }
  return pieces;
}

struct JoinCase {
  const char* name;
  std::vector<RunInput> runs;  // given in any order
  std::vector<std::uint64_t> chunk_offset;
  std::size_t chunk_limit;
  std::uint32_t words;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> expected;  // words with pieces
};

TEST(JoinHits, PiecesComeBackInDocumentOrder) {
  const JoinCase cases[] = {
      {"no runs", {}, {0}, 1, 2, {}},
      {"one run, words out of order, repeats dropped",
       {{0, 0, {{1, 1}, {0, 1}, {1, 1}, {1, 4}, {0, 9}}}},
       {0},
       1,
       2,
       {{0, {1, 9}}, {1, {1, 4}}}},
      {"chunks handed in backwards, offsets added",
       {{1, 0, {{0, 2}, {2, 1}}}, {0, 0, {{0, 5}, {1, 3}}}},
       {0, 10},
       2,
       3,
       {{0, {5, 12}}, {1, {3}}, {2, {11}}}},
      {"two runs of one chunk share a piece where they meet",
       {{0, 1, {{0, 7}, {0, 8}}}, {0, 0, {{0, 3}, {0, 7}}}},
       {0},
       1,
       1,
       {{0, {3, 7, 8}}}},
      {"chunks at or after the limit left out",
       {{0, 0, {{0, 1}}}, {1, 0, {{0, 1}}}, {2, 0, {{0, 1}}}},
       {0, 4, 9},
       2,
       1,
       {{0, {1, 5}}}},
      {"large pieces and a word far from the last",
       {{0, 0, {{0, PIECE_LIMIT - 1}, {70000, 1}, {70000, 300}}}},
       {0},
       1,
       70001,
       {{0, {PIECE_LIMIT - 1}}, {70000, {1, 300}}}},
      // 8 + 10 bytes for two hits: more than the 16 bytes of the buffer the
      // run is staged in, so it is encoded again where it is stored.
      {"a run longer than its staging buffer",
       {{0, 0, {{70000, PIECE_LIMIT - 2}, {0, PIECE_LIMIT - 1}}}},
       {0},
       1,
       70001,
       {{0, {PIECE_LIMIT - 1}}, {70000, {PIECE_LIMIT - 2}}}},
  };
  for (const JoinCase& c : cases) {
    std::vector<std::vector<std::uint64_t>> expected(c.words);
    for (const auto& [word, pieces] : c.expected) expected[word] = pieces;
    // All held, all spilled, or the first held and spilled when the entry
    // of the next, which spills, does not fit beside it.
    for (const std::size_t share : {std::size_t{1} << 20, std::size_t{0}, std::size_t{400}}) {
      for (const auto& [partitions, max] :
           {std::pair<std::size_t, std::size_t>{1, 1}, {1, 512}, {2, 2}, {3, 512}}) {
        SCOPED_TRACE(std::string(c.name) +
                     (share == 0     ? ", spilled"
                      : share == 400 ? ", held, then spilled"
                                     : ", in memory") +
                     ", " + std::to_string(partitions) + " partitions, " + std::to_string(max) +
                     " at a time");
        for (const ReadBack wave :
             {ReadBack::all_at_once, ReadBack::one_partition_a_wave, ReadBack::streamed}) {
          EXPECT_EQ(joined(c.runs, share, c.chunk_offset, c.chunk_limit, c.words,
                           std::min<std::size_t>(partitions, c.words), max, wave),
                    expected);
        }
        SCOPED_TRACE("sorted by a count of every word");
        EXPECT_EQ(
            joined(c.runs, share, c.chunk_offset, c.chunk_limit, c.words,
                   std::min<std::size_t>(partitions, c.words), max, ReadBack::all_at_once, true),
            expected);
      }
    }
  }
}

// Which words a run holds, in a store of many runs.
struct ManyRunsCase {
  const char* name;
  std::size_t runs;
  bool (*holds)(std::size_t run, std::uint32_t word);
};

// With more runs than fit one block of the scan for a word, the runs at
// each word are found in run order, whichever blocks and places in them
// they stand at, and whichever words are asked for and how far.
TEST(JoinHits, ManyRunsGiveEveryWordInOrder) {
  constexpr std::uint32_t WORDS = 60;
  const ManyRunsCase cases[] = {
      {"every run holds every word", 40, [](std::size_t, std::uint32_t) { return true; }},
      {"each word in every third run", 40,
       [](std::size_t r, std::uint32_t w) { return (r + w) % 3 == 0; }},
      // Word w in run 5w mod 40 alone: the last run of a block, the first of
      // the next, the last of all.
      {"each word in one run, wherever it stands", 40,
       [](std::size_t r, std::uint32_t w) { return r == w * 5 % 40; }},
      {"one run past a block, holding the words the others lack", 17,
       [](std::size_t r, std::uint32_t w) { return (r == 16) == (w % 4 == 0); }},
      // The words before the first of any run asked for and not found.
      {"run r starts at word 20 + r", 40,
       [](std::size_t r, std::uint32_t w) { return w >= 20 + r; }},
      {"run r holds only words r and 40 + r", 40,
       [](std::size_t r, std::uint32_t w) { return w == r || w == 40 + r; }},
      {"sparse", 40,
       [](std::size_t r, std::uint32_t w) { return (r * 7 + std::size_t{w} * 3) % 11 == 0; }},
  };
  // How the words are asked for: (stride, calls, max).
  const std::tuple<std::size_t, std::size_t, std::size_t> askings[] = {
      {1, SIZE_MAX, 512}, {1, SIZE_MAX, 1}, {2, 1, 1}, {3, 2, 2}, {5, SIZE_MAX, 3}};
  for (const ManyRunsCase& c : cases) {
    // Pairs of runs in one chunk, which meet at a piece of each word: the
    // first's pieces 4w+1 and 4w+3, the second's 4w+3 and 4w+4.
    std::vector<RunInput> runs;
    std::vector<std::uint64_t> chunk_offset;
    for (std::size_t r = 0; r < c.runs; ++r) {
      if (r % 2 == 0) chunk_offset.push_back(r * 1000);
      RunInput run{static_cast<std::uint32_t>(r / 2), static_cast<std::uint32_t>(r % 2), {}};
      for (std::uint32_t w = 0; w < WORDS; ++w) {
        if (!c.holds(r, w)) continue;
        for (const std::uint64_t piece :
             r % 2 == 0 ? std::vector<std::uint64_t>{1, 3} : std::vector<std::uint64_t>{3, 4}) {
          run.hits.emplace_back(w, 4 * std::uint64_t{w} + piece);
        }
      }
      if (!run.hits.empty()) runs.push_back(run);
    }
    std::vector<std::vector<std::uint64_t>> all(WORDS);
    for (const RunInput& run : runs) {
      for (const auto& [word, piece] : run.hits)
        all[word].push_back(chunk_offset[run.chunk] + piece);
    }
    for (std::vector<std::uint64_t>& pieces : all) {
      std::sort(pieces.begin(), pieces.end());
      pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    }
    for (const auto& [stride, calls, max] : askings) {
      std::vector<std::vector<std::uint64_t>> expected(WORDS);
      for (std::uint32_t w = 0; w < WORDS; w += static_cast<std::uint32_t>(stride)) {
        const std::size_t kept =
            calls == SIZE_MAX ? all[w].size() : std::min(all[w].size(), calls * max);
        expected[w].assign(all[w].begin(), all[w].begin() + static_cast<std::ptrdiff_t>(kept));
      }
      for (const std::size_t share : {std::size_t{1} << 20, std::size_t{0}}) {
        for (const std::size_t partitions : {std::size_t{1}, std::size_t{3}}) {
          for (const ReadBack wave :
               {ReadBack::all_at_once, ReadBack::one_partition_a_wave, ReadBack::streamed}) {
            SCOPED_TRACE(
                std::string(c.name) + ", every " + std::to_string(stride) + "th word asked for " +
                (calls == SIZE_MAX ? std::string("to its end") : std::to_string(calls) + " times") +
                ", " + std::to_string(max) + " at a time, " +
                (share == 0 ? "spilled, " : "in memory, ") + std::to_string(partitions) +
                " partitions, wave " + std::to_string(static_cast<int>(wave)));
            EXPECT_EQ(joined(runs, share, chunk_offset, chunk_offset.size(), WORDS, partitions, max,
                             wave, false, stride, calls),
                      expected);
          }
        }
      }
    }
  }
}

// A run cut short in its last piece fails the join, wherever it stands
// among many, and the words after it are still asked for to their end.
TEST(JoinHits, CutRunAmongManyFailsTheJoin) {
  constexpr std::size_t RUNS = 40;
  constexpr std::uint32_t WORDS = 10;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{15}, std::size_t{16}, RUNS - 1}) {
    SCOPED_TRACE("run " + std::to_string(cut) + " cut");
    HitStore store;
    store.memory_share = 1 << 20;
    for (std::size_t r = 0; r < RUNS; ++r) {
      std::vector<HitEvent> events;
      for (std::uint32_t w = 0; w < WORDS; ++w) events.push_back(hit_event(w, r * 100 + w + 1));
      std::vector<HitEvent> scratch(events.size());
      ASSERT_TRUE(add_run(store, static_cast<std::uint32_t>(r), 0, events.data(), events.size(),
                          scratch.data()));
    }
    order_runs(store, RUNS);
    // The last byte made to say that more of its varint follows.
    store.runs[cut].bytes[store.runs[cut].part_start[1] - 1] |= 0x80;
    const std::vector<std::uint64_t> chunk_offset(RUNS, 0);
    HitJoin join;
    join_hits(join, store, HitWave{}, 0, chunk_offset, 0);
    std::uint64_t out[4];
    std::size_t given = 0;
    for (std::uint32_t w = 0; w < WORDS; ++w) {
      while (const std::size_t n = next_pieces(join, w, out, 4)) given += n;
    }
    EXPECT_TRUE(join.failed);
    EXPECT_EQ(given, RUNS * WORDS - 1);
  }
}

TEST(JoinHits, WordsNeverAskedForAreSkipped) {
  HitStore store;
  store.memory_share = 1 << 20;
  std::vector<HitEvent> events = {hit_event(0, 1), hit_event(1, 2), hit_event(2, 3)};
  std::vector<HitEvent> scratch(events.size());
  ASSERT_TRUE(add_run(store, 0, 0, events.data(), events.size(), scratch.data()));
  order_runs(store, 1);
  HitJoin join;
  join_hits(join, store, HitWave{}, 0, {0}, 0);
  std::uint64_t out[4];
  ASSERT_EQ(next_pieces(join, 2, out, 4), 1u);
  EXPECT_EQ(out[0], 3u);
}

// A join allocates what join_bytes counts for it, whatever the number of
// runs, and not what vectors grown one run at a time would hold.
TEST(JoinHits, HoldsWhatJoinBytesCounts) {
  for (const std::size_t runs : {std::size_t{1}, std::size_t{257}, std::size_t{300}}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    HitStore store;
    store.memory_share = 1 << 20;
    for (std::size_t i = 0; i < runs; ++i) {
      HitEvent event = hit_event(0, i + 1);
      HitEvent scratch = 0;
      ASSERT_TRUE(add_run(store, 0, static_cast<std::uint32_t>(i), &event, 1, &scratch));
    }
    order_runs(store, 1);
    const std::vector<std::uint64_t> chunk_offset = {0};
    testing::start_counting();
    {
      HitJoin join;
      join_hits(join, store, HitWave{}, 0, chunk_offset, 0);
    }
    EXPECT_LE(testing::stop_counting(), join_bytes(runs));
  }
}

// A wave reads back within what wave_bytes counts for it, after a wave of
// many partitions whose directories are larger than its own.
TEST(LoadWave, HoldsNoMoreThanItsWaveBytes) {
  constexpr std::uint32_t OTHER_WORDS = 256;
  constexpr std::uint64_t FIRST_WORD_PIECES = 2000;
  HitStore store;
  store.partitions = OTHER_WORDS + 1;
  store.partition_words = 1;
  store.memory_share = 0;
  for (std::uint32_t r = 0; r < 8; ++r) {
    std::vector<HitEvent> events;
    for (std::uint64_t p = 1; p <= FIRST_WORD_PIECES; ++p) events.push_back(hit_event(0, p));
    for (std::uint32_t w = 1; w <= OTHER_WORDS; ++w) {
      events.push_back(hit_event(w, FIRST_WORD_PIECES + w));
    }
    std::vector<HitEvent> scratch(events.size());
    ASSERT_TRUE(add_run(store, 0, r, events.data(), events.size(), scratch.data()));
  }
  order_runs(store, 1);
  const std::size_t many_end = store.partitions;
  testing::start_counting();
  bool read = false;
  {
    HitWave wave;
    read = load_wave(store, 1, many_end, SIZE_MAX, wave) && load_wave(store, 0, 1, SIZE_MAX, wave);
  }
  EXPECT_TRUE(read);
  EXPECT_LE(testing::stop_counting(),
            std::max(wave_bytes(store, 1, many_end), wave_bytes(store, 0, 1)));
}

}  // namespace
}  // namespace locatrix
