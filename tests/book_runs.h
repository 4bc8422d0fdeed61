// Book index runs over documents and concordances given as strings, for
// the tests of the book index: the words file read as a concordance and
// the book written in a format, in-process, on scratch files, the
// collation of headings linked in (icu_collation.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "index/book/book_format.h"
#include "index/book/concordance_pass.h"
#include "index/index_run.h"

namespace locatrix::testing {

inline constexpr const char* BOOK_DOCUMENT_NAME = "doc.txt";
inline constexpr const char* BOOK_WORDS_NAME = "words.txt";

struct BookOutcome {
  ConcordanceRead read = ConcordanceRead::failed;
  RunOutcome outcome = RunOutcome::not_written;  // when the concordance was read
  std::string index;                             // the index file afterwards
  std::vector<std::string> bad_lines;            // the messages, in order
  std::vector<std::string> not_found;            // the headings, in order
};

// The book that read_concordance and run_book_index make of `document` and
// the concordance `words` under `switches` and `limits`, the pages
// labelled `page_labels`, in the format `kind`, the headings in the
// collation of `locale`.
BookOutcome book_with(const std::string& document, const std::string& words,
                      const RunSwitches& switches, const IndexLimits& limits,
                      std::span<const std::string> page_labels = {},
                      BookFormatKind kind = BookFormatKind::text, const std::string& locale = "");

}  // namespace locatrix::testing
