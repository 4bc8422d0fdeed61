// The memory plan of an index run: the thread limit, the chunks, the
// batches, the partitions, the scan's threads and store, the writers, each
// within the memory it is given.
#include "index/run_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "index/match/case_fold.h"
#include "index/match/word_matcher.h"
#include "index/output/entry_writer.h"
#include "index/scan/running_head_lines.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

constexpr std::size_t KIB = std::size_t{1} << 10;
constexpr std::size_t MIB = std::size_t{1} << 20;

TEST(ThreadLimit, WholeNumberInRangeOrTheCpus) {
  // A setting out of range is not clamped but gives way to the CPU count: 257 gives 7 here, not
  // 256. Signs, blanks and trailing letters spoil the whole text, so "4x" is not read as 4. The
  // longest digits test overflow: 18446744073709551617 is 2^64 + 1, which a 64-bit parse that
  // wrapped would take for 1.
  constexpr std::size_t CPUS = 7;
  const struct {
    const char* setting;
    std::size_t expected;
  } cases[] = {
      {"1", 1},
      {"4", 4},
      {"15", 15},
      {"007", 7},
      {"256", 256},
      {"257", CPUS},
      {"0", CPUS},
      {"-2", CPUS},
      {"+4", CPUS},
      {" 4", CPUS},
      {"4 ", CPUS},
      {"4x", CPUS},
      {"0x10", CPUS},
      {"", CPUS},
      {"99999999999999999999", CPUS},
      {"18446744073709551617", CPUS},
      {nullptr, CPUS},
  };
  for (const auto& c : cases) {
    // The null case needs a label of its own, since a null pointer is no text to print.
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    EXPECT_EQ(thread_limit(c.setting, CPUS), c.expected);
  }
}

// The one-argument form reads the CPUs this process may run on.
TEST(ThreadLimit, SettingOverTheProcessCpus) {
  // The CPU count differs between machines, so the fallback is asked for first and the refused
  // settings are compared with it. Settings in range are expected as they stand: 256 stays 256
  // even where there are fewer CPUs.
  const std::size_t cpus = thread_limit(nullptr);
  EXPECT_GE(cpus, 1u);
  const struct {
    const char* setting;
    std::size_t expected;
  } cases[] = {
      {"1", 1},
      {"4", 4},
      {"256", 256},
      {"257", cpus},
      {"0", cpus},
      {"", cpus},
      {"x", cpus},
      {"4x", cpus},
      {"-1", cpus},
      {" 4", cpus},
      {"99999999999999999999", cpus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(thread_limit(c.setting), c.expected);
  }
}

// The setting "junk" is refused, which forces the fallback and lets the CPU count itself be
// tested. Unlike a setting, a count out of range is brought to the nearest end: 0 becomes 1 and
// 1000 becomes MAX_THREADS.
TEST(ThreadLimit, CpusBroughtIntoRange) {
  const struct {
    std::size_t cpus;
    std::size_t expected;
  } cases[] = {{0, 1}, {1, 1}, {256, 256}, {1000, MAX_THREADS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    EXPECT_EQ(thread_limit("junk", c.cpus), c.expected);
  }
  EXPECT_GE(thread_limit(nullptr), 1u);
  EXPECT_LE(thread_limit(nullptr), MAX_THREADS);
}

// The caller already has a stack, so 15 threads cost 14 new ones. Zero threads must cost nothing:
// taking one from an unsigned zero would wrap to a huge count.
TEST(ThreadStackBytes, EveryThreadButTheCaller) {
  const struct {
    std::size_t threads;
    std::size_t expected;
  } cases[] = {{0, 0}, {1, 0}, {2, THREAD_STACK_SIZE}, {15, 14 * THREAD_STACK_SIZE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threads);
    EXPECT_EQ(thread_stack_bytes(c.threads), c.expected);
  }
}

TEST(PlanChunkSize, OneChunkUnlessThreadsShareALargeFile) {
  // For 15 threads the last case plans 4 * 15 = 60 chunks: 69,000,000 / 60 is 1,150,000, and the 1
  // added gives 1,150,001. Rounding up this way keeps a remainder from making a 61st chunk.
  constexpr std::uint64_t BIG = 69 * std::uint64_t{1000000};
  const struct {
    const char* name;
    // Zero means no size was asked for. Any other value wins over the rules below it: 1000 is kept
    // for one thread, a stream and a size of 10 bytes.
    std::uint64_t setting;
    std::size_t threads;
    bool regular;
    std::uint64_t size;
    std::uint64_t expected;
  } cases[] = {
      {"asked for", 1000, 1, false, 10, 1000},
      {"one thread", 0, 1, true, BIG, FILE_END},
      {"a stream", 0, 15, false, BIG, FILE_END},
      {"below the parallel size", 0, 15, true, PARALLEL_MIN_BYTES - 1, FILE_END},
      {"at the parallel size: the least chunk", 0, 15, true, PARALLEL_MIN_BYTES, 64 * KIB},
      {"four chunks a thread", 0, 15, true, BIG, BIG / 60 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_chunk_size(c.setting, c.threads, c.regular, c.size), c.expected);
  }
}

// The dense limit is a sixteenth of the budget, between a floor of 4096 and a cap of
// DENSE_TABLE_BYTES: 1 MiB gives 64 KiB. The prefix tables come in when that sixteenth reaches
// RECENT_BYTES. One byte less in the budget divides down to RECENT_BYTES - 1 and leaves them out.
TEST(PlanBatch, SmallBudgetsKeepTheTablesSmall) {
  const struct {
    std::size_t budget;
    bool prefix_tables;
    std::size_t dense_limit;
  } cases[] = {
      {0, false, 4096},
      {MIB, false, 64 * KIB},
      {RECENT_BYTES * 16 - 1, false, RECENT_BYTES - 1},
      {RECENT_BYTES * 16, true, RECENT_BYTES},
      {64 * MIB, true, DENSE_TABLE_BYTES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    const BatchPlan plan = plan_batch(c.budget);
    EXPECT_EQ(plan.prefix_tables, c.prefix_tables);
    // The cap is applied to the expected value too, so the rows stay right if DENSE_TABLE_BYTES is
    // below one of them.
    EXPECT_EQ(plan.dense_limit, std::min(c.dense_limit, DENSE_TABLE_BYTES));
    // More than the caller's bytes is held even with a budget of 0, so held can be larger than the
    // budget it was planned for. Code that subtracts the two has to allow for that.
    EXPECT_GT(plan.held, CALLER_BYTES);
  }
}

TEST(BatchOverflows, WordsAndAutomatonBesideWhatIsHeld) {
  const BatchPlan plan = plan_batch(64 * MIB);
  // The room is what a budget of 64 MiB leaves after the held bytes. Builder and automaton may
  // fill it exactly, alone or together; one byte more overflows.
  const std::size_t room = 64 * MIB - plan.held;
  const struct {
    std::size_t builder;
    std::size_t automaton;
    bool expected;
  } cases[] = {
      {0, 0, false},   {room, 0, false}, {0, room, false}, {room / 2, room / 2, false},
      {room, 1, true}, {1, room, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.builder) + " + " + std::to_string(c.automaton));
    EXPECT_EQ(batch_overflows(plan, 64 * MIB, c.builder, c.automaton), c.expected);
  }
  // With a budget one byte below what is held, even empty parts overflow. An unsigned budget -
  // held would wrap here and look like endless room, so the comparison must not rest on that
  // difference alone.
  EXPECT_TRUE(batch_overflows(plan, plan.held - 1, 0, 0));
}

TEST(BatchSwitchBytes, EachSwitchAddsItsOwnBytes) {
  constexpr std::size_t WORDS = 1000;
  constexpr std::size_t LONGEST = 300;
  const std::size_t pages = word_form_feed_bytes(WORDS);
  const std::size_t window = line_window_bytes(LONGEST);
  const std::size_t join = line_join_bytes(LONGEST);
  const std::size_t fold = fold_buffer_bytes();
  const struct {
    const char* name;
    // The switches are set by position: pages, line window, line join, folded text. A field moved
    // or put between them in BatchSwitches would silently change what these rows test.
    BatchSwitches switches;
    // The word count matters to the pages switch alone, which costs nothing for no words. The
    // window and the join depend on the longest length, and the fold buffer has a fixed size. With
    // all four on, the costs are simply added, so no part is shared.
    std::size_t words;
    std::size_t expected;
  } cases[] = {
      {"none", {}, WORDS, 0},
      {"pages", {true, false, false, false}, WORDS, pages},
      {"pages, no words", {true, false, false, false}, 0, 0},
      {"line window", {false, true, false, false}, WORDS, window},
      {"line join", {false, false, true, false}, WORDS, join},
      {"folded text", {false, false, false, true}, WORDS, fold},
      {"all", {true, true, true, true}, WORDS, pages + window + join + fold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch_switch_bytes(c.switches, c.words, LONGEST), c.expected);
  }
}

// What a batch holds beside its plans: the caller's bytes, and each part
// once, the same in both steps but for the automaton in the scan and the
// hits and the writers' shared bytes in the writing.
TEST(HeldBytes, TheCallersAndEachPartOnce) {
  const struct {
    std::size_t builder;
    std::size_t part;  // the matcher, or the held hits
    std::size_t form_feeds;
  } cases[] = {
      {0, 0, 0}, {5 * MIB, 0, 0}, {0, 7 * MIB, 0}, {0, 0, 4000}, {5 * MIB, 7 * MIB, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.builder) + ", " + std::to_string(c.part) + ", " +
                 std::to_string(c.form_feeds));
    // In the last row this is 5 MiB + 7 MiB + 4000 = 12,586,912 bytes. Both steps must add the
    // same sum to CALLER_BYTES.
    const std::size_t parts = c.builder + c.part + c.form_feeds;
    EXPECT_EQ(scan_held_bytes(c.builder, c.part, c.form_feeds), CALLER_BYTES + parts);
    for (const std::size_t partitions : {std::size_t{1}, std::size_t{960}}) {
      // The form feeds are the fourth argument here but the third of scan_held_bytes, after the
      // partitions. The expected sums would show a mix-up that the compiler lets pass.
      EXPECT_EQ(write_held_bytes(c.builder, c.part, partitions, c.form_feeds),
                CALLER_BYTES + parts + entry_shared_bytes(partitions));
    }
  }
}

// The answer is the least of the thread limit, the chunk count and the threads the budget has room
// for, but at least one. The caller's bytes come off the budget first, and a part of a thread does
// not count: room for five and a half gives 5. A budget of 0, smaller than the caller's bytes,
// must still give 1 and not wrap.
TEST(PlanRunningHeadThreads, TheLimitTheChunksAndTheBudget) {
  const std::size_t thread = running_head_thread_bytes();
  const struct {
    const char* name;
    std::size_t budget;
    std::size_t threads;
    std::size_t chunks;
    std::size_t expected;
  } cases[] = {
      {"the limit", 64 * MIB, 4, 60, 4},
      {"the chunks", 64 * MIB, 15, 3, 3},
      {"one chunk", 64 * MIB, 15, 1, 1},
      {"the budget", CALLER_BYTES + 5 * thread + thread / 2, 15, 60, 5},
      {"at least one", 0, 15, 60, 1},
      {"no chunks", 64 * MIB, 4, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_running_head_threads(c.budget, c.threads, c.chunks), c.expected);
  }
}

// There are up to 64 partitions a thread, but no more than leave about 64 words in each: 128 words
// make 2. For 102,485 words and 15 threads the limit is 15 * 64 = 960, and 102,485 / 960 rounds up
// to 107 words. Zero threads plan as one.
TEST(PlanPartitions, ManyPerThreadNoneTooSmall) {
  const struct {
    std::size_t words;
    std::size_t threads;
    std::size_t partitions;
    std::size_t partition_words;
  } cases[] = {
      {1, 15, 1, 1},          {63, 15, 1, 63},         {128, 1, 2, 64},
      {102485, 15, 960, 107}, {1000000, 1, 64, 15625}, {1000000, 0, 64, 15625},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " words, " + std::to_string(c.threads) + " threads");
    const PartitionPlan plan = plan_partitions(c.words, c.threads);
    EXPECT_EQ(plan.partitions, c.partitions);
    EXPECT_EQ(plan.partition_words, c.partition_words);
    // Every word in a partition (the last ones may be empty).
    EXPECT_GE(plan.partitions * plan.partition_words, c.words);
  }
}

// When memory is short the scan gives up threads before it shortens their logs too far. Of 4 MiB
// the threads may take 3 MiB, so two run with up to 1.5 MiB each, though 15 are allowed and 60
// chunks wait.
TEST(PlanScan, ThreadsAndStoreWithinWhatIsLeft) {
  const struct {
    const char* name;
    std::size_t left;
    std::size_t max_threads;
    std::size_t chunks;
    std::size_t threads;
  } cases[] = {
      {"the whole budget, many chunks", 64 * MIB, 15, 60, 15},
      {"the whole budget, few chunks", 64 * MIB, 15, 4, 4},
      {"the whole budget, one thread allowed", 64 * MIB, 1, 60, 1},
      {"room for two preferred logs", 4 * MIB, 15, 60, 2},
      {"room for less than one", MIB, 15, 60, 1},
      {"nothing left", 0, 15, 60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanMemoryPlan plan = plan_scan(c.left, c.max_threads, c.chunks);
    EXPECT_EQ(plan.scan.threads, c.threads);
    EXPECT_GE(plan.scan.log_events, 256u);
    EXPECT_LE(plan.scan.log_events, std::size_t{1} << 20);
    const std::size_t threads_bytes = plan.scan.threads * scan_thread_bytes(plan.scan);
    // One thread with a short log is planned even when it does not fit, as with nothing left. The
    // store then gets 0 instead of a wrapped difference.
    if (threads_bytes <= c.left) {
      // The threads take at most three quarters; the store the rest.
      EXPECT_LE(threads_bytes, c.left / 4 * 3);
      EXPECT_EQ(threads_bytes + plan.store_share, c.left);
    } else {
      EXPECT_EQ(plan.store_share, 0u);
    }
  }
}

TEST(PlanScan, CountsTheBufferOfFoldedText) {
  // A piece folded whole fits the buffer, and every thread's buffer is
  // counted before the store takes the rest.
  EXPECT_GE(fold_buffer_bytes(), folded_size_bound(PIECE_MAX));
  const ScanMemoryPlan plain = plan_scan(64 * MIB, 15, 60);
  const ScanMemoryPlan folded = plan_scan(64 * MIB, 15, 60, 0, 0, fold_buffer_bytes());
  EXPECT_EQ(folded.scan.fold_bytes, fold_buffer_bytes());
  // The copy keeps the log length, so the two sizes differ by the buffer alone. The plan without
  // folding would not do for this, as its logs may be of another length.
  ScanPlan without = folded.scan;
  without.fold_bytes = 0;
  EXPECT_EQ(scan_thread_bytes(folded.scan), scan_thread_bytes(without) + fold_buffer_bytes());
  EXPECT_EQ(folded.scan.threads * scan_thread_bytes(folded.scan) + folded.store_share, 64 * MIB);
  EXPECT_LT(folded.store_share, plain.store_share);
}

// A thread's counts take four bytes a word, and are given only where they are small beside its
// log. For 102,485 words that is 409,940 bytes: acceptable out of 64 MiB, but over half of the
// 786,432 bytes that threads may take of 1 MiB. A million words would need 60,000,000 bytes for 15
// threads, more than their whole 48 MiB.
TEST(PlanScan, CountsTheWordsOfASortWhereTheyAreFewBesideTheLog) {
  const ScanMemoryPlan plain = plan_scan(64 * MIB, 15, 60);
  const struct {
    const char* name;
    std::size_t left;
    std::size_t words;
    std::size_t counts;
  } cases[] = {
      {"words not known", 64 * MIB, 0, 0},
      {"102,485 words, the whole budget", 64 * MIB, 102485, 102485},
      {"1,000,000 words: more than a count is given for", 64 * MIB, 1000000, 0},
      {"102,485 words beside short logs", MIB, 102485, 0},
      {"a few words, room for the least logs", MIB, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanMemoryPlan plan = plan_scan(c.left, 15, 60, 0, 0, 0, c.words);
    EXPECT_EQ(plan.scan.sort_counts, c.counts);
    // The counts come out of the threads' share, before the store's.
    ScanPlan without = plan.scan;
    without.sort_counts = 0;
    EXPECT_GE(scan_thread_bytes(plan.scan),
              scan_thread_bytes(without) + c.counts * sizeof(std::uint32_t));
    if (plan.scan.threads * scan_thread_bytes(plan.scan) <= c.left) {
      EXPECT_LE(plan.scan.threads * scan_thread_bytes(plan.scan), c.left / 4 * 3);
      EXPECT_EQ(plan.scan.threads * scan_thread_bytes(plan.scan) + plan.store_share, c.left);
    }
  }
  // With the whole budget the threads stay as many, their logs a little
  // shorter.
  const ScanMemoryPlan counted = plan_scan(64 * MIB, 15, 60, 0, 0, 0, 102485);
  // Fifteen threads' counts take 6,149,100 bytes from the threads' share. The logs must pay for
  // them, not the number of threads.
  EXPECT_EQ(counted.scan.threads, plain.scan.threads);
  EXPECT_LT(counted.scan.log_events, plain.scan.log_events);
}

TEST(PlanWriting, WritersBuffersAndWavesWithinWhatIsLeft) {
  const struct {
    const char* name;
    std::size_t left;
    std::size_t runs;
    std::size_t max_threads;
  } cases[] = {
      {"the whole budget, few runs", 64 * MIB, 20, 15},
      {"the whole budget, many runs", 64 * MIB, 100000, 15},
      {"the whole budget, one thread", 64 * MIB, 20, 1},
      {"a small budget", MIB, 20, 15},
      {"nothing left", 0, 20, 15},
      {"no thread limit given", 64 * MIB, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WritePlan plan = plan_writing(c.left, c.runs, c.max_threads);
    EXPECT_GE(plan.writers, 1u);
    // A limit of 0 counts as 1, so the upper bound never falls below the one writer that is always
    // planned.
    EXPECT_LE(plan.writers, std::max<std::size_t>(1, c.max_threads));
    EXPECT_GE(plan.buffer_size, ENTRY_BUFFER_MIN);
    EXPECT_LE(plan.buffer_size, 8 * MIB);
    const std::size_t writers_bytes = plan.writers * entry_thread_bytes(c.runs, plan.buffer_size);
    if (writers_bytes <= c.left) {
      EXPECT_EQ(writers_bytes + plan.wave_size, c.left);
      // At least half is left for the waves once there is room for one
      // writer's least.
      EXPECT_GE(plan.wave_size, c.left / 2);
    } else {
      EXPECT_EQ(plan.wave_size, 0u);
    }
  }
  // Room for every thread at the most buffer.
  const WritePlan wide = plan_writing(std::size_t{1} << 30, 20, 15);
  EXPECT_EQ(wide.writers, 15u);
  EXPECT_EQ(wide.buffer_size, 8 * MIB);
}

// Every thread the limit allows writes once half of what is left holds
// their least blocks, and the waves take no more than the spilled hits
// need: what they leave goes to the writers' blocks.
TEST(PlanWriting, WavesTakeWhatTheSpilledHitsNeed) {
  const struct {
    const char* name;
    std::size_t wave_need;
    std::size_t least_wave;  // the plan's wave_size is at least this
  } cases[] = {
      {"nothing spilled", 9600, 9600},
      {"a few MiB spilled", 5 * MIB, 5 * MIB},
      {"more than half spilled", 200 * MIB, 24 * MIB},
  };
  const std::size_t left = 48 * MIB;
  const std::size_t runs = 600;
  // Without a stated need the waves keep at least half, here 24 MiB. The rows are measured against
  // this plan: a need of 5 MiB frees memory for larger buffers, while a need of 200 MiB is held to
  // half and changes nothing.
  const WritePlan half = plan_writing(left, runs, 15);
  EXPECT_EQ(half.writers, 15u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WritePlan plan = plan_writing(left, runs, 15, c.wave_need);
    EXPECT_EQ(plan.writers, 15u);
    EXPECT_GE(plan.wave_size, c.least_wave);
    EXPECT_EQ(plan.writers * entry_thread_bytes(runs, plan.buffer_size) + plan.wave_size, left);
    if (c.wave_need < left / 2) {
      EXPECT_GT(plan.buffer_size, half.buffer_size);
    } else {
      EXPECT_EQ(plan.buffer_size, half.buffer_size);
    }
  }
}

// Few hits are written by few threads, never none; many by every thread
// the limit and the memory allow. The blocks each writer gets do not shrink
// for the writers left out.
TEST(PlanWriting, WritersFollowTheHits) {
  const std::size_t left = 48 * MIB;
  const std::size_t runs = 20;
  // No hit count is given here, which does not limit the writers; an explicit 0, as in the first
  // row, means no hits and gives one writer.
  const WritePlan all = plan_writing(left, runs, 15, 0);
  const struct {
    const char* name;
    std::size_t hit_bytes;
    // The row for 100 KiB gives a range, more than one writer and fewer than 15, so the exact
    // number of hits per writer can be tuned without touching the test.
    std::size_t least_writers;
    std::size_t most_writers;
  } cases[] = {
      {"no hits", 0, 1, 1},
      {"a few hits", 1000, 1, 1},
      {"some hits", std::size_t{100} * 1024, 2, 14},
      {"many hits", 64 * MIB, 15, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WritePlan plan = plan_writing(left, runs, 15, 0, c.hit_bytes);
    EXPECT_GE(plan.writers, c.least_writers);
    EXPECT_LE(plan.writers, c.most_writers);
    EXPECT_GE(plan.buffer_size, all.buffer_size);
    EXPECT_EQ(plan.writers * entry_thread_bytes(runs, plan.buffer_size) + plan.wave_size, left);
  }
}

}  // namespace
}  // namespace locatrix
