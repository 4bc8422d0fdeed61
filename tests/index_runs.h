// Index runs over documents and words given as strings, for the tests of
// the index run: the one-pass run under chosen limits, or the per-word
// oracle, on scratch files named and stamped as below.
#pragma once

#include <span>
#include <string>

#include "index/index_run.h"

namespace locatrix::testing {

inline constexpr const char* TEST_DOCUMENT_NAME = "doc.txt";
inline constexpr Stamp TEST_STAMP{1994, 3, 15, 9, 5, 7};
// The header that TEST_DOCUMENT_NAME and TEST_STAMP give.
inline const std::string TEST_HEADER =
    "Index source: doc.txt\r\n"
    "Compiled on:  03/15/94  09:05:07\r\n\r\n";

// The index that run_index under `switches` and `limits`, with the pages
// labelled `page_labels`, makes of `document` and `words`, or the per-word
// oracle when `limits` is null; a failed run is a test failure.
std::string index_with(const std::string& document, const std::string& words,
                       const RunSwitches& switches, const IndexLimits* limits,
                       std::span<const std::string> page_labels = {});

// The switches of the seven letters c w l p r u j that `switches` turns
// on, each as " /C", for a test's trace; empty for none of them.
std::string switch_letters(const RunSwitches& switches);

}  // namespace locatrix::testing
