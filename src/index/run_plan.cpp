#include "index/run_plan.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "index/hits/hit_store.h"
#include "index/match/case_fold.h"
#include "index/match/word_chars.h"
#include "index/match/word_matcher.h"
#include "index/output/entry_writer.h"
#include "index/scan/line_join.h"
#include "index/scan/running_head_lines.h"
#include "index/word_reader.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// A thread's log: the hits it collects before it hands them over as a run.
// Where the budget cannot give every thread a preferred log, the threads
// are fewer: with a large automaton (1,000,000 phrases, 21 MB left) logs of
// 2^16 events let 14 threads scan where 2^17 let 7, and the scan took 0.6
// of the time, the runs twice as many costing the writing nothing seen.
constexpr std::size_t MIN_LOG_EVENTS = 256;
constexpr std::size_t PREFERRED_LOG_EVENTS = std::size_t{1} << 16;
constexpr std::size_t MAX_LOG_EVENTS = std::size_t{1} << 20;

// Fresh bytes a line window takes at a time.
constexpr std::size_t LINE_WINDOW_STEP = std::size_t{16} << 10;

// Bytes of a line folded at a time under Unicode case; a piece fits one
// step.
constexpr std::size_t FOLD_STEP = std::size_t{8} << 10;
static_assert(FOLD_STEP >= PIECE_MAX);

// How much budget each byte of the builder's prefix tables and of the
// matcher's dense rows asks for, and the dense rows a small budget keeps.
constexpr std::size_t BUDGET_PER_RECENT_BYTE = 16;
constexpr std::size_t BUDGET_PER_DENSE_BYTE = 16;
constexpr std::size_t BUDGET_PER_READER_BYTE = 32;
constexpr std::size_t MIN_DENSE_BYTES = 4096;

// Chunks per scanning thread when the run chooses their size, and the
// least size it chooses.
constexpr std::uint64_t CHUNKS_PER_THREAD = 4;
constexpr std::uint64_t MIN_CHUNK_BYTES = std::uint64_t{64} << 10;

// The most words a scanning thread counts its log by, and the least share
// of a thread's log and its working space that the count may take.
constexpr std::size_t MAX_COUNTED_WORDS = std::size_t{1} << 17;
constexpr std::size_t COUNTS_PER_LOG_SHARE = 4;

// Partitions of a batch's words per thread, for writing their entries, and
// the least words a partition is given.
constexpr std::size_t PARTITIONS_PER_THREAD = 64;
constexpr std::size_t MIN_PARTITION_WORDS = 64;

// Bytes of hits per writing thread: fewer hits are written sooner by fewer
// threads, which meet less often at the turn of the output.
constexpr std::size_t WRITER_HIT_BYTES = std::size_t{32} << 10;

// The blocks a writing thread is given when there is room, and the most.
constexpr std::size_t PREFERRED_ENTRY_BUFFER = std::size_t{256} << 10;
constexpr std::size_t ENTRY_BUFFER_MAX = std::size_t{8} << 20;

}  // namespace

std::size_t thread_limit(const char* setting, std::size_t cpus) {
  if (setting != nullptr) {
    const char* end = setting + std::strlen(setting);
    std::size_t value = 0;
    // from_chars takes digits only: no sign, no blank, no base prefix.
    const auto [stop, error] = std::from_chars(setting, end, value);
    if (error == std::errc{} && stop == end && value >= 1 && value <= MAX_THREADS) return value;
  }
  return std::clamp<std::size_t>(cpus, 1, MAX_THREADS);
}

std::size_t thread_limit(const char* setting) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return thread_limit(setting, count > 0 ? static_cast<std::size_t>(count) : 1);
}

std::size_t thread_stack_bytes(std::size_t threads) {
  // The calling thread runs on the process's own stack.
  return threads <= 1 ? 0 : (threads - 1) * THREAD_STACK_SIZE;
}

std::size_t budget_left(std::size_t budget, std::size_t held) {
  return budget > held ? budget - held : 0;
}

std::uint64_t plan_chunk_size(std::uint64_t setting, std::size_t threads, bool regular,
                              std::uint64_t size) {
  if (setting != 0) return setting;
  // One thread, a stream or a small document: one chunk, as one reader
  // would read it.
  if (threads <= 1 || !regular || size < PARALLEL_MIN_BYTES) return FILE_END;
  // A few chunks per thread, so that a thread that finishes early takes
  // another; none so small that the reads become many.
  return std::max(MIN_CHUNK_BYTES, size / (threads * CHUNKS_PER_THREAD) + 1);
}

BatchPlan plan_batch(std::size_t budget) {
  BatchPlan plan;
  // The caller's buffers, and the least scan: one thread with the least
  // log, and the store.
  plan.held = CALLER_BYTES + scan_thread_bytes(ScanPlan{1, MIN_LOG_EVENTS}) + sizeof(HitStore);
  // The builder's prefix tables and the matcher's dense rows are for large
  // budgets; a small one keeps them small.
  plan.prefix_tables = budget >= RECENT_BYTES * BUDGET_PER_RECENT_BYTE;
  plan.dense_limit = std::clamp(budget / BUDGET_PER_DENSE_BYTE, MIN_DENSE_BYTES, DENSE_TABLE_BYTES);
  return plan;
}

bool reads_words_ahead(std::size_t budget, std::size_t threads, std::uint64_t words_bytes) {
  return threads > 1 && words_bytes > WORD_READER_BLOCKS * WORD_READER_BLOCK_SIZE &&
         budget >= WORD_READER_BYTES * BUDGET_PER_READER_BYTE;
}

bool batch_overflows(const BatchPlan& plan, std::size_t budget, std::size_t builder_bytes,
                     std::size_t automaton_bound) {
  return plan.held + builder_bytes + automaton_bound > budget;
}

PartitionPlan plan_partitions(std::size_t words, std::size_t threads) {
  PartitionPlan plan;
  // Enough partitions for every writing thread to take many, none so small
  // that a partition's share of every run costs more than its words.
  plan.partitions = std::clamp<std::size_t>(
      words / MIN_PARTITION_WORDS, 1, std::max<std::size_t>(1, threads) * PARTITIONS_PER_THREAD);
  plan.partition_words = std::max<std::size_t>(1, (words + plan.partitions - 1) / plan.partitions);
  return plan;
}

std::size_t line_window_bytes(std::size_t longest_word) {
  return longest_word + 2 * MAX_CHARACTER_BYTES + LINE_WINDOW_STEP;
}

std::size_t line_join_bytes(std::size_t longest_word) {
  return line_join_pending_bytes(longest_word) +
         line_join_starts(longest_word) * sizeof(LineStart) +
         line_join_unhyphenated_bytes(longest_word);
}

std::size_t fold_buffer_bytes() { return folded_size_bound(FOLD_STEP + sizeof FoldCarry{}.bytes); }

std::size_t word_form_feed_bytes(std::size_t words) { return words * sizeof(std::uint32_t); }

std::size_t plan_running_head_threads(std::size_t budget, std::size_t max_threads,
                                      std::size_t chunks) {
  const std::size_t fit = budget_left(budget, CALLER_BYTES) / running_head_thread_bytes();
  return std::clamp<std::size_t>(std::min({max_threads, chunks, fit}), 1,
                                 std::max<std::size_t>(1, max_threads));
}

std::size_t running_head_lines_bytes(std::size_t lines) { return lines * sizeof(std::uint64_t); }

std::size_t batch_switch_bytes(const BatchSwitches& switches, std::size_t words,
                               std::size_t longest_word) {
  std::size_t bytes = 0;
  if (switches.pages) bytes += word_form_feed_bytes(words);
  if (switches.line_window) bytes += line_window_bytes(longest_word);
  if (switches.line_join) bytes += line_join_bytes(longest_word);
  if (switches.fold_buffer) bytes += fold_buffer_bytes();
  return bytes;
}

std::size_t scan_held_bytes(std::size_t builder_bytes, std::size_t matcher_bytes,
                            std::size_t form_feed_bytes) {
  return CALLER_BYTES + builder_bytes + matcher_bytes + form_feed_bytes;
}

std::size_t write_held_bytes(std::size_t builder_bytes, std::size_t store_bytes,
                             std::size_t partitions, std::size_t form_feed_bytes) {
  return CALLER_BYTES + builder_bytes + store_bytes + entry_shared_bytes(partitions) +
         form_feed_bytes;
}

namespace {

// plan_scan with a count of `sort_counts` words for every thread.
ScanMemoryPlan plan_scan_threads(std::size_t left, std::size_t max_threads, std::size_t chunks,
                                 std::size_t window_bytes, std::size_t join_bytes,
                                 std::size_t fold_bytes, std::size_t sort_counts) {
  ScanMemoryPlan memory;
  ScanPlan& plan = memory.scan;
  plan.window_bytes = window_bytes;
  plan.join_bytes = join_bytes;
  plan.fold_bytes = fold_bytes;
  plan.sort_counts = sort_counts;
  // Three quarters for the threads, the rest for the held hits.
  const std::size_t thread_share = left / 4 * 3;
  // Fewer threads rather than short logs: every log that fills becomes a
  // run, and the runs make the joining dearer. A handful of threads scan as
  // fast as the entries can be written.
  const std::size_t wanted = scan_thread_bytes(
      ScanPlan{1, PREFERRED_LOG_EVENTS, window_bytes, join_bytes, fold_bytes, sort_counts});
  const std::size_t least = scan_thread_bytes(
      ScanPlan{1, MIN_LOG_EVENTS, window_bytes, join_bytes, fold_bytes, sort_counts});
  plan.threads = std::min({max_threads, chunks, std::max<std::size_t>(1, thread_share / wanted)});
  plan.threads =
      std::clamp<std::size_t>(plan.threads, 1, std::max<std::size_t>(1, thread_share / least));
  const std::size_t fixed =
      scan_thread_bytes(ScanPlan{1, 0, window_bytes, join_bytes, fold_bytes, sort_counts});
  const std::size_t per_thread = thread_share / plan.threads;
  // A thread holds its log and as much again to sort it.
  plan.log_events = per_thread > fixed ? (per_thread - fixed) / (2 * sizeof(HitEvent)) : 0;
  plan.log_events = std::clamp(plan.log_events, MIN_LOG_EVENTS, MAX_LOG_EVENTS);
  // What the threads leave goes to the hit store.
  memory.store_share = budget_left(left, plan.threads * scan_thread_bytes(plan));
  return memory;
}

}  // namespace

ScanMemoryPlan plan_scan(std::size_t left, std::size_t max_threads, std::size_t chunks,
                         std::size_t window_bytes, std::size_t join_bytes, std::size_t fold_bytes,
                         std::size_t words) {
  const ScanMemoryPlan uncounted =
      plan_scan_threads(left, max_threads, chunks, window_bytes, join_bytes, fold_bytes, 0);
  // A count for every word sorts a log in one pass where a radix sort
  // takes two; it is given where it is small beside the log it sorts.
  const std::size_t log_bytes = 2 * uncounted.scan.log_events * sizeof(HitEvent);
  if (words == 0 || words > MAX_COUNTED_WORDS ||
      words * sizeof(std::uint32_t) > log_bytes / COUNTS_PER_LOG_SHARE) {
    return uncounted;
  }
  return plan_scan_threads(left, max_threads, chunks, window_bytes, join_bytes, fold_bytes, words);
}

WritePlan plan_writing(std::size_t left, std::size_t runs, std::size_t max_threads,
                       std::size_t wave_need, std::size_t hit_bytes) {
  WritePlan plan;
  // Up to half of it for the waves of spilled hits read back, as much as
  // they need; the rest for the writing threads and their blocks. Every
  // thread the limit allows rather than large blocks: a thread whose turn
  // has not come queues its blocks, and many small ones keep it going.
  const std::size_t waves = std::min(left / 2, wave_need);
  const std::size_t share = left - waves;
  plan.writers = std::clamp<std::size_t>(share / entry_thread_bytes(runs, PREFERRED_ENTRY_BUFFER),
                                         1, std::max<std::size_t>(1, max_threads));
  plan.writers = std::clamp<std::size_t>(hit_bytes / WRITER_HIT_BYTES, 1, plan.writers);
  const std::size_t fixed = entry_thread_bytes(runs, 0);
  const std::size_t per_writer = share / plan.writers;
  // A writer's share less what it holds whatever its buffers, over its
  // blocks.
  plan.buffer_size = std::clamp(per_writer > fixed ? (per_writer - fixed) / ENTRY_BLOCKS : 0,
                                ENTRY_BUFFER_MIN, ENTRY_BUFFER_MAX);
  plan.wave_size = budget_left(left, plan.writers * entry_thread_bytes(runs, plan.buffer_size));
  return plan;
}

}  // namespace locatrix
