// The runs that write an index in a book format (book/book_format.h): the
// book index of "/b", and the words of a run without it in csv or json.
//
// The book index: the words file read first as a concordance
// (book/concordance_pass.h), so that a bad line ends the run before the
// index file is touched; then each look-up of its searches is a run of
// batches over the document (index_run.h: index_batches), its words'
// numbers kept as lists (book/number_lists.h) in words-file order; then
// the lines' records, each given its list, are sorted by heading
// (book/heading_sort.h) and the book is written from them
// (book/book_walk.h), drained into the index file as it grows. A number
// shows as the pages
// of the run show it: a line number, or under pages the page's label or
// its number from "/n:N".
//
// What the book holds in memory besides a run's own stays within the
// budget: during the look-ups their word checks and the blocks of the
// spills they write (the look-up's budget is the rest); after them, the
// records held by the sort, the readers of its runs and of the lists
// being merged, and the text not yet drained. The lines' records, the
// lists, the sorted runs and the searches spill to unnamed files beyond a
// block each; ICU's memory is its own, outside the budget.
//
// The words of a run without "/b" (run_word_list): every word of the words
// file an entry in words-file order, its heading the word as looked up,
// no letter groups, a word not found an entry without numbers, the text
// formatted as the entries arrive.
//
// Neither puts the index in place: that is the caller's, with the code
// that created the index file (index_writer.h: finish_index, or
// discard_index unless the outcome is `written`), since the program runs
// these from a module of their own (book_module.h).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "index/book/book_format.h"
#include "index/book/concordance_pass.h"
#include "index/index_run.h"

namespace locatrix {

// Writes the book index of the concordance `concordance` (read_concordance
// from `words`, which may be closed by now) of `document` to `index`,
// under `switches` and `limits`, through `format` (a copy of it for each
// part that threads write side by side); `not_found` is told the heading
// of each entry left out for having no numbers and no cross-references.
// Closes the document. Outcomes as run_index's, `written` when the whole
// book has gone to the index; a read of a look-up's searches that failed
// is told as one of `words` (its read_error).
RunOutcome run_book_index(TextInput& document, TextInput& words, Concordance& concordance,
                          IndexWriter& index, const char* document_name,
                          const RunSwitches& switches, const IndexLimits& limits,
                          std::span<const std::string> page_labels, BookFormat& format,
                          const std::function<void(std::string_view)>& not_found);

// Writes the index of `document` and `words` under `switches` through
// `format` (csv or json), an entry per word; closes both files. Outcomes
// as run_book_index's.
RunOutcome run_word_list(TextInput& document, TextInput& words, IndexWriter& index,
                         const char* document_name, const RunSwitches& switches,
                         const IndexLimits& limits, std::span<const std::string> page_labels,
                         BookFormat& format);

}  // namespace locatrix
