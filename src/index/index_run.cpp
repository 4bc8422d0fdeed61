#include "index/index_run.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/hits/waves.h"
#include "index/match/word_matcher.h"
#include "index/output/entry_writer.h"
#include "index/output/listing_format.h"
#include "index/output/page_listing_format.h"
#include "index/run_plan.h"
#include "index/scan/document_chunks.h"
#include "index/scan/document_scan.h"
#include "index/scan/running_head_lines.h"
#include "index/stage_settings.h"
#include "index/word_batch.h"
#include "index/word_reader.h"
#include "sys/memory_limit.h"

namespace locatrix {
namespace {

constexpr char FORM_FEED = '\x0C';

// The form feeds in each word of `builder`; empty when none has one.
std::vector<std::uint32_t> word_form_feeds(const MatcherBuilder& builder) {
  std::vector<std::uint32_t> counts;
  if (!builder.byte_used[FORM_FEED]) return counts;
  counts.resize(word_count(builder));
  for (std::uint32_t id = 0; id < counts.size(); ++id) {
    const std::string_view word = word_text(builder, id);
    counts[id] = static_cast<std::uint32_t>(std::count(word.begin(), word.end(), FORM_FEED));
  }
  return counts;
}

// Looks the batch's words up in one scan of the document and writes their
// entries: `written`, `not_written` when hits were lost, or
// `document_read_failed` with the errno in document.read_error.
RunOutcome index_batch(TextInput& document, const std::vector<Chunk>& chunks,
                       const std::vector<std::uint64_t>& chunk_form_feeds,
                       const std::vector<std::uint64_t>* skipped_lines,
                       const MatcherBuilder& builder, std::uint64_t words_before,
                       const StageSettings& stages, IndexFormat& format, IndexWriter& index,
                       const IndexLimits& limits) {
  const std::size_t threads = std::max<std::size_t>(1, limits.threads);
  HitStore store;
  const PartitionPlan partitions = plan_partitions(word_count(builder), threads);
  store.partitions = partitions.partitions;
  store.partition_words = partitions.partition_words;
  ScanRules rules = stages.scan;
  rules.skipped_lines = skipped_lines;
  rules.feed.word_ends = builder.ends.data();
  rules.feed.longest = builder.longest;
  if (const WordChecks& checks = limits.checks; checks.flags != nullptr) {
    rules.feed.checks.flags = checks.flags + words_before;
    if (checks.case_starts != nullptr)
      rules.feed.checks.case_starts = checks.case_starts + words_before;
    rules.feed.checks.case_bytes = checks.case_bytes;
  }
  const std::vector<std::uint32_t> form_feeds =
      counts_pages(rules.numbering) ? word_form_feeds(builder) : std::vector<std::uint32_t>{};
  if (!form_feeds.empty()) rules.numbering.word_form_feeds = form_feeds.data();
  if (!chunk_form_feeds.empty()) rules.numbering.chunk_form_feeds = chunk_form_feeds.data();
  const std::size_t window = stages.batch.line_window ? line_window_bytes(builder.longest) : 0;
  const std::size_t join = stages.batch.line_join ? line_join_bytes(builder.longest) : 0;
  ScanOutcome scan;
  {
    const WordMatcher matcher = build_matcher(builder, stages.fold);
    const std::size_t held = scan_held_bytes(builder_bytes(builder), matcher_bytes(matcher),
                                             form_feeds.capacity() * sizeof(std::uint32_t));
    const ScanMemoryPlan plan =
        plan_scan(budget_left(limits.memory_budget, held), threads, chunks.size(), window, join,
                  rules.feed.unicode_case ? fold_buffer_bytes() : 0, word_count(builder));
    store.memory_share = plan.store_share;
    // A run that does not spill has no use for it, and one that cannot
    // make it fails at its first spill as it would have failed here.
    static_cast<void>(open_spill_file(store));
    scan = scan_document(document, chunks, matcher, store, plan.scan, rules);
  }
  if (scan.read_error != 0) {
    document.read_error = scan.read_error;
    return RunOutcome::document_read_failed;
  }
  if (!scan.complete) return RunOutcome::not_written;
  give_back_freed_memory();
  order_runs(store, scan.chunk_limit);
  // The automaton and the threads' logs are gone: what they held formats
  // the entries and reads the spilled runs back, besides what the writing
  // threads share.
  const std::size_t held =
      write_held_bytes(builder_bytes(builder), store.memory_bytes, store.partitions,
                       form_feeds.capacity() * sizeof(std::uint32_t));
  const WritePlan plan =
      plan_writing(budget_left(limits.memory_budget, held), store.runs.size(), threads,
                   wave_bytes(store, 0, store.partitions),
                   store.memory_bytes + static_cast<std::size_t>(store.spill_size));
  const WordTexts texts{builder.bytes.data(), builder.ends.data(), word_count(builder)};
  const EntryWriterSettings settings{plan.writers, plan.buffer_size, plan.wave_size,
                                     limits.entry_writing, &format};
  return write_entries(index, texts, store, scan.chunk_offset, settings) ? RunOutcome::written
                                                                         : RunOutcome::not_written;
}

}  // namespace

RunOutcome index_batches(TextInput& document, TextInput& words, IndexWriter& index,
                         const RunSwitches& switches, const IndexLimits& limits,
                         IndexFormat& format) {
  StageSettings stages = stage_settings(switches);
  if (limits.checks.flags != nullptr) add_word_checks(stages);
  int cut_error = 0;
  const std::vector<Chunk> chunks = cut_document(
      document, plan_chunk_size(limits.chunk_size, limits.threads, document.regular, document.size),
      &cut_error);
  // Pages left out are known by their place in the whole document, so each
  // chunk starts from the form feeds before it.
  std::vector<std::uint64_t> chunk_form_feeds;
  if (cut_error == 0 && stages.scan.numbering.excluded != nullptr) {
    chunk_form_feeds = count_chunk_form_feeds(document, chunks, limits.threads, cut_error);
  }
  // The running heads and feet are found before any batch; the lines they
  // leave unsearched are held through all of them.
  RunningHeadLines running;
  bool running_found = true;
  if (cut_error == 0 && stages.running_heads) {
    running = find_running_head_lines(
        document, chunks,
        plan_running_head_threads(limits.memory_budget, limits.threads, chunks.size()));
    cut_error = running.read_error;
    running_found = running.complete;
  }
  const std::vector<std::uint64_t>* skipped_lines =
      running.starts.empty() ? nullptr : &running.starts;
  const std::size_t batch_budget =
      budget_left(limits.memory_budget, running_head_lines_bytes(running.starts.capacity()));
  WordQueue queue(stages.words);
  // The words are read ahead on a thread of their own, whose blocks come
  // out of the budget while it runs; lines of any length are read here.
  IndexLimits batch_limits = limits;
  batch_limits.memory_budget = batch_budget;
  if (stages.words_read_ahead &&
      reads_words_ahead(batch_budget, limits.threads, words.regular ? words.size : 0) &&
      start_word_reader(queue.reader, words, stages.words.lower)) {
    batch_limits.memory_budget = budget_left(batch_budget, WORD_READER_BYTES);
  }
  RunOutcome outcome = RunOutcome::written;
  if (!running_found && cut_error == 0) {
    outcome = RunOutcome::not_written;
  } else if (cut_error != 0) {
    document.read_error = cut_error;
    outcome = RunOutcome::document_read_failed;
  } else {
    const MatcherBuilder none;
    top_up(queue, words, none);
    if (words_unread(queue, words)) outcome = RunOutcome::words_read_failed;
  }
  std::uint64_t words_before = 0;
  while (outcome == RunOutcome::written && queue.count > 0 && !index.failed) {
    MatcherBuilder builder;
    fill_batch(builder, words, stages.batch, batch_limits.memory_budget, limits.threads, queue);
    // Once the reader has handed out the last word, its blocks go back to
    // the batch.
    if (queue.file_done && is_started(queue.reader)) {
      stop_word_reader(queue.reader);
      batch_limits.memory_budget = batch_budget;
    }
    // The words of a file that could not be read to its end are not all.
    if (words_unread(queue, words)) {
      outcome = RunOutcome::words_read_failed;
      break;
    }
    outcome = index_batch(document, chunks, chunk_form_feeds, skipped_lines, builder, words_before,
                          stages, format, index, batch_limits);
    if (outcome != RunOutcome::written) break;
    words_before += word_count(builder);
    // What the batch freed is given back before the next one; after the
    // last, the run ends.
    if (queue.count > 0) give_back_freed_memory();
    // A later batch must read the same document as the first.
    if (queue.count > 0 && changed_since_open(document)) {
      outcome = RunOutcome::document_changed;
      break;
    }
  }
  if (outcome == RunOutcome::written && changed_since_open(document)) {
    outcome = RunOutcome::document_changed;
  }
  stop_word_reader(queue.reader);
  return outcome;
}

RunOutcome run_index(TextInput& document, TextInput& words, IndexWriter& index,
                     const char* document_name, const Stamp& when, const RunSwitches& switches,
                     const IndexLimits& limits, std::span<const std::string> page_labels) {
  const StageSettings stages = stage_settings(switches);
  ListingFormat listing(stages.ranges);
  // Pages shown by labels or from a first number have a format of their
  // own; every other run is the listing.
  const PageNumbers shown{page_labels, stages.numbered_pages, stages.first_page_number};
  PageListingFormat page_listing(shown, stages.ranges);
  const bool shows_pages = stages.numbered_pages || (switches.pages && !page_labels.empty());
  IndexFormat& entries = shows_pages ? static_cast<IndexFormat&>(page_listing) : listing;
  // A later stage takes the entries; the index file keeps the header and
  // the footer.
  IndexFormat& format = limits.entries != nullptr ? *limits.entries : entries;
  write_header(index, listing, document_name, when);
  const RunOutcome outcome = index_batches(document, words, index, switches, limits, format);
  close_text(document);
  close_text(words);
  // Only a complete index takes the place of the earlier one.
  if (outcome != RunOutcome::written) {
    discard_index(index);
    return outcome;
  }
  write_footer(index, listing);
  return finish_index(index) ? RunOutcome::written : RunOutcome::not_written;
}

}  // namespace locatrix
