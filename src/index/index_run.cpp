#include "index/index_run.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/hits/waves.h"
#include "index/match/case_fold.h"
#include "index/match/word_matcher.h"
#include "index/output/entry_writer.h"
#include "index/run_plan.h"
#include "index/scan/document_chunks.h"
#include "index/scan/document_scan.h"
#include "index/text_match.h"
#include "index/word_reader.h"
#include "sys/memory_limit.h"

namespace locatrix {
namespace {

constexpr char FORM_FEED = '\x0C';

// Whether the run folds Unicode case: /u in the case-insensitive mode.
bool folds_unicode(const RunSwitches& switches) {
  return switches.unicode_case && switches.mode == CaseMode::insensitive;
}

// Whether words are lowered byte by byte: the case-insensitive mode
// without Unicode case.
bool lowers_ascii(const RunSwitches& switches) {
  return switches.mode == CaseMode::insensitive && !switches.unicode_case;
}

// What the switches add to a batch besides its words and their automaton.
BatchSwitches batch_switches(const RunSwitches& switches) {
  BatchSwitches batch;
  batch.pages = switches.pages;
  batch.line_window = switches.whole_words && switches.whole_lines;
  batch.line_join = switches.join_lines;
  batch.fold_buffer = folds_unicode(switches);
  return batch;
}

// The words read ahead of the builder: add_word meets a word named by a
// prefix far back in its arena, and knowing the next words lets those be
// fetched while the words between are added. A ring of WORDS_AHEAD words
// (one under whole lines, whose words have no bound, and under Unicode
// case, whose folded words are held on the heap) with each one's slot
// of the builder's prefix table and the word it names, fetched in stages.
constexpr std::size_t WORDS_AHEAD = 16;
constexpr std::size_t FETCH_NAMED_AT = 10;  // queue place where the named word's end is fetched
constexpr std::size_t FETCH_BYTES_AT = 5;   // ... and its bytes

struct WordQueue {
  struct Entry {
    std::string_view word;  // in `piece` or in `text`
    char piece[LINE_BUFFER_SIZE];
    std::string text;  // a whole line, or a folded word
    std::size_t slot = NO_SLOT;
    std::uint32_t named = NO_INDEX;
  };
  std::array<Entry, WORDS_AHEAD> ring;
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t ahead = WORDS_AHEAD;
  bool file_done = false;
  WordReader reader;  // not started: the words are read on this thread

  Entry& at(std::size_t place) { return ring[(first + place) % WORDS_AHEAD]; }
};

// Reads the next non-empty word into `entry`, trimmed, lowered in the
// case-insensitive mode (folded under Unicode case), through `reader` when
// it is started; false once the words file is done. A word is a piece, or
// under whole lines a line of any length.
bool read_word(TextInput& words, WordReader& reader, const RunSwitches& switches,
               WordQueue::Entry& entry) {
  if (switches.whole_lines) {
    std::string& word = entry.text;
    do {
      read_line(words, word);
      const std::string_view kept = trimmed(word);
      const auto begin = static_cast<std::size_t>(kept.data() - word.data());
      word.erase(begin + kept.size());
      word.erase(0, begin);
    } while (word.empty() && !is_failed(words));
    if (is_failed(words)) return false;
    if (folds_unicode(switches)) {
      word = fold_case(word);
    } else if (switches.mode == CaseMode::insensitive) {
      lower_ascii(word.data(), word.size());
    }
    entry.word = word;
    return true;
  }
  if (!next_word(reader, words, lowers_ascii(switches), entry.piece, entry.word)) return false;
  if (folds_unicode(switches)) {
    entry.text = fold_case(entry.word);
    entry.word = entry.text;
  }
  return true;
}

// Reads words into `queue` until it holds queue.ahead or the words file is
// done, fetching the slot of each.
void top_up(WordQueue& queue, TextInput& words, const RunSwitches& switches,
            const MatcherBuilder& builder) {
  while (queue.count < queue.ahead && !queue.file_done) {
    WordQueue::Entry& entry = queue.at(queue.count);
    if (!read_word(words, queue.reader, switches, entry)) {
      queue.file_done = true;
      return;
    }
    entry.slot = recent_slot(entry.word);
    entry.named = NO_INDEX;
    prefetch_slot(builder, entry.slot);
    ++queue.count;
  }
}

// Words added between two checks of the budget at most. One check of the
// bound with that many more words, each as long as the longest, covers
// them all while the batch keeps its byte set, its longest word and its
// allocations: the bound grows with the words and their states alone.
constexpr std::size_t WORDS_PER_CHECK = 256;

// What a check covers: the words up to `words_until`, while the rest stays.
struct CheckCover {
  std::size_t words_until = 0;
  std::uint32_t distinct_bytes = 0;
  std::size_t longest = 0;
  std::size_t builder_bytes = 0;  // allocations only grow: the same sum, the same each
};

bool covers(const CheckCover& cover, const MatcherBuilder& builder) {
  return word_count(builder) <= cover.words_until &&
         builder.distinct_bytes == cover.distinct_bytes && builder.longest == cover.longest &&
         builder_bytes(builder) == cover.builder_bytes;
}

// Fills `builder`, to be built by up to `threads` threads, with the words
// of `queue` and of the file while they fit `budget`. Leaves in the queue
// the words not taken; it is empty when the words file is done.
void fill_batch(MatcherBuilder& builder, TextInput& words, const RunSwitches& switches,
                std::size_t budget, std::size_t threads, WordQueue& queue) {
  const BatchPlan plan = plan_batch(budget);
  builder.build_threads = threads;
  if (!plan.prefix_tables) builder.recent_from = SIZE_MAX;
  builder.dense_limit = plan.dense_limit;
  const BatchSwitches extra = batch_switches(switches);
  // Whether the batch with `more_words` more words making `more_states`
  // more states would not fit the budget.
  const auto overflows = [&](std::size_t more_words, std::size_t more_states) {
    return batch_overflows(
        plan, budget,
        builder_bytes(builder) +
            batch_switch_bytes(extra, word_count(builder) + more_words, builder.longest),
        built_size_bound(builder, more_words, more_states));
  };
  CheckCover cover;
  std::size_t lookahead = WORDS_PER_CHECK;
  for (;;) {
    top_up(queue, words, switches, builder);
    if (queue.count == 0) return;
    if (queue.count > FETCH_NAMED_AT) {
      WordQueue::Entry& entry = queue.at(FETCH_NAMED_AT);
      entry.named = prefetch_slot_word(builder, entry.slot);
    }
    if (queue.count > FETCH_BYTES_AT) prefetch_word(builder, queue.at(FETCH_BYTES_AT).named);
    add_word(builder, queue.at(0).word);
    if (!covers(cover, builder)) {
      if (overflows(0, 0) && word_count(builder) > 1) {
        remove_last_word(builder);
        return;
      }
      // Near the end of the budget a check covers fewer words, and at last
      // only its own.
      while (lookahead > 0 && overflows(lookahead, lookahead * builder.longest)) lookahead /= 2;
      cover = {word_count(builder) + lookahead, builder.distinct_bytes, builder.longest,
               builder_bytes(builder)};
    }
    queue.first = (queue.first + 1) % WORDS_AHEAD;
    --queue.count;
    if (word_count(builder) == HIT_WORD_LIMIT) return;
  }
}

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
                       const MatcherBuilder& builder, const RunSwitches& switches, Fold fold,
                       IndexWriter& index, const IndexLimits& limits) {
  const std::size_t threads = std::max<std::size_t>(1, limits.threads);
  HitStore store;
  const PartitionPlan partitions = plan_partitions(word_count(builder), threads);
  store.partitions = partitions.partitions;
  store.partition_words = partitions.partition_words;
  ScanRules rules;
  rules.whole_words = switches.whole_words;
  rules.whole_lines = switches.whole_lines;
  rules.pages = switches.pages;
  rules.join_lines = switches.join_lines;
  rules.unicode_case = folds_unicode(switches);
  rules.word_ends = builder.ends.data();
  rules.longest = builder.longest;
  const std::vector<std::uint32_t> form_feeds =
      switches.pages ? word_form_feeds(builder) : std::vector<std::uint32_t>{};
  if (!form_feeds.empty()) rules.word_form_feeds = form_feeds.data();
  const std::size_t window =
      switches.whole_words && switches.whole_lines ? line_window_bytes(builder.longest) : 0;
  const std::size_t join = switches.join_lines ? line_join_bytes(builder.longest) : 0;
  ScanOutcome scan;
  {
    const WordMatcher matcher = build_matcher(builder, fold);
    const std::size_t held = scan_held_bytes(builder_bytes(builder), matcher_bytes(matcher),
                                             form_feeds.capacity() * sizeof(std::uint32_t));
    const ScanMemoryPlan plan =
        plan_scan(budget_left(limits.memory_budget, held), threads, chunks.size(), window, join,
                  rules.unicode_case ? fold_buffer_bytes() : 0, word_count(builder));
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
  return write_entries(index, builder, store, scan.chunk_offset, plan.writers, plan.buffer_size,
                       plan.wave_size, switches.ranges, limits.entry_writing)
             ? RunOutcome::written
             : RunOutcome::not_written;
}

// Whether the words file is done because a read of it failed. Once the
// reader has handed out its last word, its thread touches the file no more.
bool words_unread(const WordQueue& queue, const TextInput& words) {
  return queue.file_done && words.read_error != 0;
}

}  // namespace

RunOutcome run_index(TextInput& document, TextInput& words, IndexWriter& index,
                     const char* document_name, const Stamp& when, const RunSwitches& switches,
                     const IndexLimits& limits) {
  const CaseMode mode = switches.mode;
  const Fold fold = mode == CaseMode::insensitive ? Fold::ascii : Fold::none;
  write_header(index, document_name, when);
  int cut_error = 0;
  const std::vector<Chunk> chunks = cut_document(
      document, plan_chunk_size(limits.chunk_size, limits.threads, document.regular, document.size),
      &cut_error);
  WordQueue queue;
  // Whole lines have no bound, and folded words live on the heap, beside
  // what a batch is counted: those are read one at a time.
  if (switches.whole_lines || folds_unicode(switches)) queue.ahead = 1;
  // The words are read ahead on a thread of their own, whose blocks come
  // out of the budget while it runs; lines of any length are read here.
  IndexLimits batch_limits = limits;
  if (!switches.whole_lines &&
      reads_words_ahead(limits.memory_budget, limits.threads, words.regular ? words.size : 0) &&
      start_word_reader(queue.reader, words, lowers_ascii(switches))) {
    batch_limits.memory_budget = budget_left(limits.memory_budget, WORD_READER_BYTES);
  }
  RunOutcome outcome = RunOutcome::written;
  if (cut_error != 0) {
    document.read_error = cut_error;
    outcome = RunOutcome::document_read_failed;
  } else {
    const MatcherBuilder none;
    top_up(queue, words, switches, none);
    if (words_unread(queue, words)) outcome = RunOutcome::words_read_failed;
  }
  while (outcome == RunOutcome::written && queue.count > 0 && !index.failed) {
    MatcherBuilder builder;
    fill_batch(builder, words, switches, batch_limits.memory_budget, limits.threads, queue);
    // Once the reader has handed out the last word, its blocks go back to
    // the batch.
    if (queue.file_done && is_started(queue.reader)) {
      stop_word_reader(queue.reader);
      batch_limits.memory_budget = limits.memory_budget;
    }
    // The words of a file that could not be read to its end are not all.
    if (words_unread(queue, words)) {
      outcome = RunOutcome::words_read_failed;
      break;
    }
    outcome = index_batch(document, chunks, builder, switches, fold, index, batch_limits);
    if (outcome != RunOutcome::written) break;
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
