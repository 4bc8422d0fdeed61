/*
 * Runs a book index in-process over strings: both are written to scratch files, the words are read
 * as a concordance, and the document is then indexed with it into a third file. Callbacks gather
 * the bad lines and the headings not found. The index file is read back only after the writer is
 * finished or discarded.
 */
#include "book_runs.h"

#include "index/book/icu_collation.h"
#include "index/book_run.h"
#include "test_files.h"

namespace locatrix::testing {

BookOutcome book_with(const std::string& document, const std::string& words,
                      const RunSwitches& switches, const IndexLimits& limits,
                      std::span<const std::string> page_labels, BookFormatKind kind,
                      const std::string& locale) {
  ScratchDir dir;
  write_file(dir.file("doc"), document);
  write_file(dir.file("words"), words);
  TextInput doc = open_text(dir.file("doc").c_str());
  TextInput list = open_text(dir.file("words").c_str());
  BookOutcome outcome;
  Concordance concordance;
  outcome.read = read_concordance(
      list, BOOK_WORDS_NAME, switches, icu_collate_functions(), locale, limits.threads, concordance,
      [&](const std::string& message) { outcome.bad_lines.push_back(message); });
  close_text(list);
  // Without a concordance no index is created, so `outcome` keeps its default not_written and
  // `index` stays empty.
  if (outcome.read != ConcordanceRead::read) return outcome;
  IndexWriter index = create_index(dir.file("index").c_str());
  const auto format = make_book_format(kind, BookFormatOptions{switches.ranges, true});
  outcome.outcome = run_book_index(
      doc, list, concordance, index, BOOK_DOCUMENT_NAME, switches, limits, page_labels, *format,
      [&](std::string_view heading) { outcome.not_found.emplace_back(heading); });
  if (outcome.outcome != RunOutcome::written) {
    discard_index(index);
  } else if (!finish_index(index)) {
    outcome.outcome = RunOutcome::not_written;
  }
  outcome.index = read_file(dir.file("index"));
  return outcome;
}

}  // namespace locatrix::testing
