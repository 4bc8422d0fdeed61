#include "index/book_run.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "index/book/book_spill.h"
#include "index/book/book_walk.h"
#include "index/book/heading_record.h"
#include "index/book/heading_sort.h"
#include "index/book/number_lists.h"
#include "index/output/entry_stage.h"
#include "index/output/page_listing_format.h"
#include "index/run_plan.h"
#include "index/stage_settings.h"

namespace locatrix {
namespace {

// What a look-up holds besides its checks: the block of the numbers'
// spill and of its sizes', and the record of a line being sorted.
constexpr std::size_t LOOKUP_HELD_BYTES = 3 * SPILL_BLOCK;

// Bytes of the format's text gathered before they go to the index file.
constexpr std::size_t BOOK_DRAIN_BYTES = std::size_t{64} * 1024;

// What the sort and the walk hold besides their shares and the units: the
// caller's, the readers of the lines and of the sizes, the blocks of the
// numbers' and the runs' spills.
constexpr std::size_t SORT_HELD_BYTES = CALLER_BYTES + (2 + BOOK_LOOKUPS + 2) * SPILL_BLOCK;

// How the numbers of a run show.
PageNumbers shown_pages(const RunSwitches& switches, std::span<const std::string> page_labels) {
  const StageSettings stages = stage_settings(switches);
  return PageNumbers{switches.pages ? page_labels : std::span<const std::string>{},
                     stages.numbered_pages, stages.first_page_number};
}

// Runs the look-up `lookup`, its lists into `numbers` and their sizes
// into `sizes`.
RunOutcome look_up(TextInput& document, TextInput& words, Lookup& lookup, IndexWriter& index,
                   const IndexLimits& limits, BookSpill& numbers, BookSpill& sizes) {
  TextInput searches = open_text_file(take_spill_file(lookup.searches));
  if (is_failed(searches)) return RunOutcome::not_written;
  NumberLists lists;
  lists.spill = &numbers;
  lists.sizes = &sizes;
  EntryStage<NumberLists> stage(lists);
  IndexLimits run_limits = limits;
  run_limits.entries = &stage;
  run_limits.checks = lookup_checks(lookup);
  run_limits.memory_budget =
      budget_left(limits.memory_budget, LOOKUP_HELD_BYTES + lookup_check_bytes(lookup));
  const RunOutcome outcome =
      index_batches(document, searches, index, lookup.switches, run_limits, stage);
  end_number_lists(lists);
  if (outcome == RunOutcome::words_read_failed) words.read_error = searches.read_error;
  close_text(searches);
  lookup.flags = {};
  lookup.case_starts = {};
  lookup.case_bytes = {};
  if (outcome != RunOutcome::written) return outcome;
  return lists.words == lookup.words && !numbers.failed && !sizes.failed ? RunOutcome::written
                                                                         : RunOutcome::not_written;
}

// Sorts the records of `concordance`, each given its list of numbers:
// what look-up k knows of its lists is in sizes[k], its lists from
// lists_begin[k] of the spill of numbers.
bool sort_records(Concordance& concordance, const BookSpill (&sizes)[BOOK_LOOKUPS],
                  const std::uint64_t (&lists_begin)[BOOK_LOOKUPS], HeadingSort& sort) {
  SpillReader lines = read_spill_range(concordance.lines, 0, spill_size(concordance.lines));
  std::vector<SpillReader> list_sizes;
  std::uint64_t list_at[BOOK_LOOKUPS];
  for (std::size_t k = 0; k < BOOK_LOOKUPS; ++k) {
    list_sizes.push_back(read_spill_range(sizes[k], 0, spill_size(sizes[k])));
    list_at[k] = lists_begin[k];
  }
  std::string bytes;
  std::vector<NumberCut> cuts;
  while (!reader_done(lines)) {
    std::uint64_t size = 0;
    std::uint8_t lookup = NO_LOOKUP;
    if (!next_spill_varint(lines, size) ||
        !next_spill_bytes(lines, static_cast<std::size_t>(size), bytes) ||
        !record_lookup(bytes, lookup) || lookup > BOOK_LOOKUPS) {
      return false;
    }
    NumberList list;
    cuts.clear();
    if (lookup != NO_LOOKUP) {
      const std::size_t k = lookup - 1u;
      if (!next_list_size(list_sizes[k], list.size, cuts)) return false;
      list.at = list_at[k];
      list_at[k] += list.size;
    }
    encode_numbers(list, cuts, bytes);
    if (!add_sorted_record(sort, bytes)) return false;
  }
  return true;
}

// Drains the format's text into the index once it has grown.
void drain(std::string& out, IndexWriter& index, bool always) {
  if (!always && out.size() < BOOK_DRAIN_BYTES) return;
  append_text(index, out);
  out.clear();
}

// The stage of a run without "/b": each word an entry, formatted as it
// comes.
struct WordEntries {
  BookFormat* format = nullptr;
  IndexWriter* index = nullptr;
  PageNumbers pages;
  std::string out;
  std::string word_open;  // the word of the entry open
  bool open = false;

  void close() {
    if (!open) return;
    const std::string_view searches[] = {word_open};
    format->close_entry(out, {}, {}, searches);
    open = false;
    drain(out, *index, false);
  }
  void word(std::string_view word) {
    close();
    word_open.assign(word);
    const std::string_view heading[] = {word_open};
    format->open_entry(out, heading);
    open = true;
  }
  void numbers(const std::uint64_t* numbers, std::size_t count) {
    char digits[PAGE_DIGITS];
    for (std::size_t i = 0; i < count; ++i) {
      format->put_number(out, page_text(pages, numbers[i], digits));
      drain(out, *index, false);
    }
  }
};

}  // namespace

RunOutcome run_book_index(TextInput& document, TextInput& words, Concordance& concordance,
                          IndexWriter& index, const char* document_name,
                          const RunSwitches& switches, const IndexLimits& limits,
                          std::span<const std::string> page_labels, BookFormat& format,
                          const std::function<void(std::string_view)>& not_found) {
  BookSpill numbers;
  BookSpill sizes[BOOK_LOOKUPS];
  std::uint64_t lists_begin[BOOK_LOOKUPS] = {};
  RunOutcome outcome = RunOutcome::written;
  for (std::size_t k = 0; k < BOOK_LOOKUPS && outcome == RunOutcome::written; ++k) {
    lists_begin[k] = spill_size(numbers);
    Lookup& lookup = concordance.lookups[k];
    if (lookup.words == 0) continue;
    outcome = look_up(document, words, lookup, index, limits, numbers, sizes[k]);
  }
  close_text(document);
  if (outcome != RunOutcome::written) return outcome;
  const std::size_t threads = std::max<std::size_t>(limits.threads, 1);
  const std::size_t left =
      budget_left(limits.memory_budget, SORT_HELD_BYTES + book_walk_bytes(threads));
  HeadingSort sort;
  sort.share = left / 2;
  sort.threads = threads;
  SortedRecords sorted;
  // The readers of the sorted runs, and those of the lists being merged.
  const std::size_t read_share = left / 4;
  bool done = sort_records(concordance, sizes, lists_begin, sort);
  // The lines' records now stand in the sort.
  concordance.lines = BookSpill{};
  done = done && start_sorted(sort, sorted, read_share);
  BookWalk walk;
  walk.format = &format;
  walk.document_name = document_name;
  walk.pages = shown_pages(switches, page_labels);
  walk.ranges = switches.ranges;
  walk.threads = threads;
  walk.read_share = read_share;
  walk.not_found = not_found;
  done = done && write_book(sorted, numbers, walk, index);
  return done ? RunOutcome::written : RunOutcome::not_written;
}

RunOutcome run_word_list(TextInput& document, TextInput& words, IndexWriter& index,
                         const char* document_name, const RunSwitches& switches,
                         const IndexLimits& limits, std::span<const std::string> page_labels,
                         BookFormat& format) {
  WordEntries entries;
  entries.format = &format;
  entries.index = &index;
  entries.pages = shown_pages(switches, page_labels);
  EntryStage<WordEntries> stage(entries);
  IndexLimits run_limits = limits;
  run_limits.entries = &stage;
  run_limits.memory_budget = budget_left(limits.memory_budget, 2 * BOOK_DRAIN_BYTES);
  format.begin(entries.out, document_name);
  const RunOutcome outcome = index_batches(document, words, index, switches, run_limits, stage);
  close_text(document);
  close_text(words);
  if (outcome != RunOutcome::written) return outcome;
  entries.close();
  format.end(entries.out);
  drain(entries.out, index, true);
  return RunOutcome::written;
}

}  // namespace locatrix
