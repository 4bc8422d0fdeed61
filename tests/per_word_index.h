// The index run in its plainest form, kept as the oracle for the one-pass
// run: the document is read again for every word and every piece is
// searched with find_text.
#pragma once

#include "index/index_run.h"

namespace locatrix {

// Same contract and output as run_index.
bool run_index_per_word(TextInput& document, TextInput& words, IndexWriter& index,
                        const char* document_name, const Stamp& when, CaseMode mode);

}  // namespace locatrix
