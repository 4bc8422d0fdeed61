// The index run in its plainest form, kept as the oracle for the one-pass
// run: the document is read again for every word and every piece, or line
// under whole lines, is searched with find_text at every place a word
// occurs; under whole words the characters just around each of them are
// looked at, and under pages the form feeds before it are counted. Under
// joined lines the lines are joined first (line_join.h gives the rule),
// into two texts where a line ends in a hyphen that joins the next: one
// that keeps those hyphens and one without them, each keeping its
// characters' lines and pages; find_text is run on both, and a line found
// in either is listed once. A hit on a page left out (counted by form feeds) is skipped, and
// under pages shown by label or from a first number the entry's pages are
// shown at its end, their runs by page_labels.h. Under running heads the
// document's lines are read once first, each page's candidates found and
// their keys counted by running_heads.h, and the lines that run are not
// searched; joined lines then leave them out, and join across blank lines
// where a page break stands between two lines' first characters, at a
// hyphen too.
#pragma once

#include <span>
#include <string>

#include "index/index_run.h"

namespace locatrix {

// Same contract and output as run_index.
bool run_index_per_word(TextInput& document, TextInput& words, IndexWriter& index,
                        const char* document_name, const Stamp& when, const RunSwitches& switches,
                        std::span<const std::string> page_labels = {});

}  // namespace locatrix
