/*
 * Runs one of two index builders over a document and a word list given as strings and returns the
 * index text; a second helper spells a set of switches as letters for a trace.
 */
#include "index_runs.h"

#include <gtest/gtest.h>

#include "per_word_index.h"
#include "test_files.h"

namespace locatrix::testing {

std::string index_with(const std::string& document, const std::string& words,
                       const RunSwitches& switches, const IndexLimits* limits,
                       std::span<const std::string> page_labels) {
  const IndexOutcome outcome =
      index_files(document, words, [&](TextInput& doc, TextInput& list, IndexWriter& index) {
        return limits == nullptr ? run_index_per_word(doc, list, index, TEST_DOCUMENT_NAME,
                                                      TEST_STAMP, switches, page_labels)
                                 : run_index(doc, list, index, TEST_DOCUMENT_NAME, TEST_STAMP,
                                             switches, *limits, page_labels) == RunOutcome::written;
      });
  // A failed run is recorded without leaving the function, since gtest's ASSERT macros need a void
  // return; the caller still gets whatever text the outcome holds.
  EXPECT_TRUE(outcome.written);
  return outcome.index;
}

std::string switch_letters(const RunSwitches& switches) {
  std::string out;
  if (switches.mode == CaseMode::sensitive) out += " /c";
  if (switches.whole_words) out += " /w";
  if (switches.whole_lines) out += " /l";
  if (switches.pages) out += " /p";
  if (switches.ranges) out += " /r";
  if (switches.unicode_case) out += " /u";
  if (switches.join_lines) out += " /j";
  return out;
}

}  // namespace locatrix::testing
