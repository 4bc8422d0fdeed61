// The index run: every word of the words file, in its order, looked up in
// every piece of the document, written to the index file.
//
// Words are pieces of the words file with their blanks and tabs trimmed;
// empty ones are skipped. Document pieces are numbered from 1 as the reader
// hands them out, so a line longer than PIECE_MAX takes several numbers.
// A word matches a piece when it occurs in it as a plain substring, after
// both are lowered in the case-insensitive mode; the entry shows the word
// as it was searched for. A word never matches across two pieces.
//
// The words are taken in batches; each batch is looked up in one pass over
// the document with one automaton, its hits kept as compact lists, and its
// entries written in words-file order. A batch's automaton, words and hit
// lists stay within IndexLimits::memory_budget (a single word is always
// taken, whatever it needs); the document is streamed, never held.
#pragma once

#include <cstddef>

#include "index/index_writer.h"
#include "index/text_input.h"

namespace locatrix {

enum class CaseMode { insensitive, sensitive };

inline constexpr std::size_t INDEX_MEMORY_BUDGET = 64u << 20;

struct IndexLimits {
  std::size_t memory_budget = INDEX_MEMORY_BUDGET;
};

// Writes the whole index and closes all three files. True when the index
// file was written completely.
bool run_index(TextInput& document, TextInput& words, IndexWriter& index, const char* document_name,
               const Stamp& when, CaseMode mode, const IndexLimits& limits = {});

}  // namespace locatrix
