#include "index/index_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/match/word_matcher.h"
#include "index/output/entry_writer.h"
#include "index/run_plan.h"
#include "index/scan/document_chunks.h"
#include "index/scan/document_scan.h"
#include "index/text_match.h"
#include "sys/memory_limit.h"

namespace locatrix {
namespace {

// Reads the next non-empty word, trimmed, lowered in the case-insensitive
// mode; false once the words file is done.
bool read_word(TextInput& words, CaseMode mode, std::string& word) {
  char piece[LINE_BUFFER_SIZE];
  do {
    read_piece(words, piece);
    trim_blanks(piece);
  } while (piece[0] == '\0' && !is_failed(words));
  if (is_failed(words)) return false;
  if (mode == CaseMode::insensitive) lower_ascii(piece);
  word.assign(piece);
  return true;
}

// Fills `builder`, to be built by up to `threads` threads, with the next
// words: `next` first, then words from the file while they fit `budget`.
// Leaves in `next` the first word not taken; `have_next` false when the
// words file is done.
void fill_batch(MatcherBuilder& builder, TextInput& words, CaseMode mode, std::size_t budget,
                std::size_t threads, std::string& next, bool& have_next) {
  const BatchPlan plan = plan_batch(budget);
  builder.build_threads = threads;
  if (!plan.prefix_tables) builder.recent_from = SIZE_MAX;
  builder.dense_limit = plan.dense_limit;
  while (have_next) {
    add_word(builder, next);
    if (batch_overflows(plan, budget, builder_bytes(builder), built_size_bound(builder)) &&
        word_count(builder) > 1) {
      remove_last_word(builder);
      return;
    }
    have_next = read_word(words, mode, next);
    if (word_count(builder) == HIT_WORD_LIMIT) return;
  }
}

// Looks the batch's words up in one scan of the document and writes their
// entries. False when hits were lost.
bool index_batch(TextInput& document, const std::vector<Chunk>& chunks,
                 const MatcherBuilder& builder, Fold fold, IndexWriter& index,
                 const IndexLimits& limits, const RunSwitches& switches) {
  const std::size_t threads = std::max<std::size_t>(1, limits.threads);
  HitStore store;
  const PartitionPlan partitions = plan_partitions(word_count(builder), threads);
  store.partitions = partitions.partitions;
  store.partition_words = partitions.partition_words;
  ScanOutcome scan;
  {
    const WordMatcher matcher = build_matcher(builder, fold);
    const std::size_t held = CALLER_BYTES + builder_bytes(builder) + matcher_bytes(matcher);
    const ScanMemoryPlan plan =
        plan_scan(budget_left(limits.memory_budget, held), threads, chunks.size());
    store.memory_share = plan.store_share;
    // A run that does not spill has no use for it, and one that cannot
    // make it fails at its first spill as it would have failed here.
    static_cast<void>(open_spill_file(store));
    scan = scan_document(document, chunks, matcher, store, plan.scan);
  }
  if (!scan.complete) return false;
  give_back_freed_memory();
  order_runs(store, scan.chunk_limit);
  // The automaton and the threads' logs are gone: what they held formats
  // the entries and reads the spilled runs back, besides what the writing
  // threads share.
  const std::size_t held = CALLER_BYTES + builder_bytes(builder) + store.memory_bytes +
                           entry_shared_bytes(store.partitions);
  const WritePlan plan =
      plan_writing(budget_left(limits.memory_budget, held), store.runs.size(), threads);
  return write_entries(index, builder, store, scan.chunk_offset, plan.writers, plan.buffer_size,
                       plan.wave_size, switches.ranges);
}

}  // namespace

RunOutcome run_index(TextInput& document, TextInput& words, IndexWriter& index,
                     const char* document_name, const Stamp& when, const RunSwitches& switches,
                     const IndexLimits& limits) {
  const CaseMode mode = switches.mode;
  const Fold fold = mode == CaseMode::insensitive ? Fold::ascii : Fold::none;
  write_header(index, document_name, when);
  const std::vector<Chunk> chunks = cut_document(
      document,
      plan_chunk_size(limits.chunk_size, limits.threads, document.regular, document.size));
  std::string next;
  bool have_next = read_word(words, mode, next);
  RunOutcome outcome = RunOutcome::written;
  while (have_next && !index.failed) {
    MatcherBuilder builder;
    fill_batch(builder, words, mode, limits.memory_budget, limits.threads, next, have_next);
    if (!index_batch(document, chunks, builder, fold, index, limits, switches)) {
      outcome = RunOutcome::not_written;
      break;
    }
    give_back_freed_memory();
    // A later batch must read the same document as the first.
    if (have_next && changed_since_open(document)) {
      outcome = RunOutcome::document_changed;
      break;
    }
  }
  if (outcome == RunOutcome::written && changed_since_open(document)) {
    outcome = RunOutcome::document_changed;
  }
  close_text(document);
  close_text(words);
  // Only a complete index takes the place of the earlier one.
  if (outcome != RunOutcome::written) {
    discard_index(index);
    return outcome;
  }
  return finish_index(index) ? RunOutcome::written : RunOutcome::not_written;
}

}  // namespace locatrix
