// The memory plan of an index run: pure functions from the memory budget,
// the thread limit and the sizes the run knows at each step (the document,
// the words of a batch, the automaton, the hit store) to what each step may
// take. The index run only carries the plan out, step by step.
//
// The budget counts what the run allocates: the caller's index buffer and
// read blocks, the words of a batch and their automaton, every thread's
// buffers and logs, the held hits and the waves read back. What it does
// not count stays within OUTSIDE_BUDGET_BYTES of resident memory: the
// program and its libraries, the stacks of the threads (thread_stack_bytes
// of address space, little of it touched), the allocator's own pages. The
// plan also names the descriptors a run needs (RUN_DESCRIPTORS), none of
// them per thread.
//
// Every plan is the same for the same inputs, and the index never depends
// on it: only the number of passes over the document and the time do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/output/index_writer.h"
#include "index/scan/document_scan.h"
#include "index/text_input.h"
#include "sys/background_sync.h"

namespace locatrix {

// A document smaller than this is scanned by one thread.
inline constexpr std::uint64_t PARALLEL_MIN_BYTES = std::uint64_t{1} << 20;

// The most threads a run uses for any step.
inline constexpr std::size_t MAX_THREADS = 256;

// The threads a run may use for each of its steps: `setting` when it is a
// whole number from 1 to MAX_THREADS in decimal digits and nothing else (a
// value of LOCATRIX_THREADS), else `cpus` brought into 1 to MAX_THREADS.
// Example: "4" gives 4; nullptr, "", "0", "-2", "+4", " 4", "4x", "257"
// and "99999999999999999999" give the CPU count.
std::size_t thread_limit(const char* setting, std::size_t cpus);

// thread_limit with the CPUs this process may run on (its affinity mask).
std::size_t thread_limit(const char* setting);

// Resident memory a run may hold besides its budget (see above).
inline constexpr std::size_t OUTSIDE_BUDGET_BYTES = std::size_t{8} << 20;

// Descriptors a run holds at most: standard input, output and error, the
// document (or the copy of a piped one), the words file, the new index and
// the spill file of the hits. The threads read through the document's.
inline constexpr std::size_t RUN_DESCRIPTORS = 7;

// Address space the stacks of a team of `threads` take: the calling
// thread's own stack aside, THREAD_STACK_SIZE each.
std::size_t thread_stack_bytes(std::size_t threads);

// What the caller has allocated for the run: the index file's buffer, the
// state of its background sync and the read blocks of the two input texts.
inline constexpr std::size_t CALLER_BYTES =
    INDEX_BUFFER_SIZE + sizeof(BackgroundSyncState) + 2 * READ_BLOCK_SIZE;

// `budget` less `held`, or 0 when `held` takes it all.
std::size_t budget_left(std::size_t budget, std::size_t held);

// Bytes per chunk of a document of `size` bytes (`regular` false for one
// whose size is not known), scanned by up to `threads` threads, when the
// limits ask for `setting` bytes (0: choose). FILE_END is one chunk.
std::uint64_t plan_chunk_size(std::uint64_t setting, std::size_t threads, bool regular,
                              std::uint64_t size);

// How a batch of words is taken from the words file under a budget.
struct BatchPlan {
  std::size_t held = 0;         // besides the words and their automaton, during the scan
  bool prefix_tables = true;    // whether the builder may make its prefix tables
  std::size_t dense_limit = 0;  // bytes of the automaton's dense rows
};

BatchPlan plan_batch(std::size_t budget);

// Whether the words of a words file of `words_bytes` bytes (0: not known)
// are read ahead on a thread of their own (word_reader.h) in a run with
// `threads` threads and `budget`: not on one thread, not for a file that
// the reader's blocks would hold whole, and not on a budget so small that
// those blocks would cut its batches short. While the reader runs, its
// WORD_READER_BYTES come out of the budget.
bool reads_words_ahead(std::size_t budget, std::size_t threads, std::uint64_t words_bytes);

// True when words whose builder holds `builder_bytes` and whose automaton
// may take `automaton_bound` do not fit `budget` beside plan.held; a batch
// keeps one word whatever it needs.
bool batch_overflows(const BatchPlan& plan, std::size_t budget, std::size_t builder_bytes,
                     std::size_t automaton_bound);

// Bytes a scanning thread carries of the current line under whole words
// and whole lines, where a line is read block by block and a hit may start
// far before the block it ends in: the line's last bytes, as many as the
// longest word of the batch, the characters that stand on either side of a
// hit, and a step of fresh bytes (scan/line_window.h).
std::size_t line_window_bytes(std::size_t longest_word);

// Bytes a scanning thread carries under joined lines (scan/line_join.h):
// the blanks and tabs that wait at the end of what was read, as many as
// the longest word and one, where the last lines start, and under whole
// words the last bytes of the text without hyphens. A chunk whose
// last line joins the next reads on through the same reader, so the bytes
// it carries over its end take nothing more.
std::size_t line_join_bytes(std::size_t longest_word);

// Bytes of a scanning thread's buffer of folded text under Unicode case:
// a piece, or a step of FOLD_STEP bytes of a line and the bytes of an
// unfinished sequence held from the step before, each byte grown at most
// MAX_FOLD_GROWTH times (match/case_fold.h).
std::size_t fold_buffer_bytes();

// Bytes of the form feeds counted in each of `words` words under pages,
// which place a hit by its first byte when a word holds a form feed.
std::size_t word_form_feed_bytes(std::size_t words);

// The threads of the pass that finds the running heads and feet under "/h"
// (scan/running_head_lines.h), for a run of `max_threads` threads whose
// document is cut into `chunks` chunks, within `budget`: as many as the
// limit and the chunks allow and the budget gives each its buffers, at
// least one.
std::size_t plan_running_head_threads(std::size_t budget, std::size_t max_threads,
                                      std::size_t chunks);

// Bytes of the offsets of `lines` lines not searched, which a run under
// "/h" holds through its batches.
std::size_t running_head_lines_bytes(std::size_t lines);

// The switches that add to a batch besides its words and their automaton.
struct BatchSwitches {
  bool pages = false;        // the form feeds counted in every word
  bool line_window = false;  // whole words over whole lines: a line window
  bool line_join = false;    // joined lines: a line join
  bool fold_buffer = false;  // Unicode case: a buffer of folded text
};

// Bytes that `switches` add to a batch of `words` words, none longer than
// `longest_word`: word_form_feed_bytes under pages, and one scanning
// thread's line window, line join and buffer of folded text (plan_scan
// counts those of the others).
std::size_t batch_switch_bytes(const BatchSwitches& switches, std::size_t words,
                               std::size_t longest_word);

// Bytes a batch holds while the document is scanned, besides what plan_scan
// gives out: the caller's, the words' `builder_bytes`, their automaton's
// `matcher_bytes` and the `form_feed_bytes` of their form feed counts.
std::size_t scan_held_bytes(std::size_t builder_bytes, std::size_t matcher_bytes,
                            std::size_t form_feed_bytes);

// Bytes a batch holds while its entries are written, besides what
// plan_writing gives out: the caller's, the words' `builder_bytes`, the
// `store_bytes` of the hits the store holds, what the writing threads share
// for `partitions` partitions, and the `form_feed_bytes`.
std::size_t write_held_bytes(std::size_t builder_bytes, std::size_t store_bytes,
                             std::size_t partitions, std::size_t form_feed_bytes);

// The partitions of a batch's words, written by different threads.
struct PartitionPlan {
  std::size_t partitions = 1;       // at least 1
  std::size_t partition_words = 1;  // word ids per partition, at least 1
};

PartitionPlan plan_partitions(std::size_t words, std::size_t threads);

// The scanning threads and their logs, for the memory `left` after the
// automaton and the words, and the share of it the hit store may hold;
// each thread carries a line window of `window_bytes` (0: none), a line
// join of `join_bytes` (0: none), a buffer of folded text of `fold_bytes`
// (0: none) and, for a batch of `words` words (0: not known), a count for
// each word to sort its log by when that count is small beside the log.
struct ScanMemoryPlan {
  ScanPlan scan;
  std::size_t store_share = 0;
};

ScanMemoryPlan plan_scan(std::size_t left, std::size_t max_threads, std::size_t chunks,
                         std::size_t window_bytes = 0, std::size_t join_bytes = 0,
                         std::size_t fold_bytes = 0, std::size_t words = 0);

// The writing threads, their buffers and the waves of spilled hits read
// back, for the memory `left` after the words and the held hits, with a
// store of `runs` runs whose spilled hits take `wave_need` bytes read back
// in one wave (hits/waves.h; the most: half of `left`), and `hit_bytes`
// bytes of hits in all, held and spilled: a writer for every
// WRITER_HIT_BYTES of them (run_plan.cpp), at least one.
struct WritePlan {
  std::size_t writers = 1;      // at least 1, at most the thread limit
  std::size_t buffer_size = 0;  // of each of a writer's ENTRY_BLOCKS buffers
  std::size_t wave_size = 0;    // bytes of spilled hits a wave reads back
};

WritePlan plan_writing(std::size_t left, std::size_t runs, std::size_t max_threads,
                       std::size_t wave_need = SIZE_MAX, std::size_t hit_bytes = SIZE_MAX);

}  // namespace locatrix
