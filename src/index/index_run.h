// The index run: every word of the words file, in its order, looked up in
// every piece of the document, written to the index file.
//
// Words are pieces of the words file with their blanks and tabs trimmed;
// empty ones are skipped. Document pieces are numbered from 1 as the reader
// hands them out, so a line longer than PIECE_MAX takes several numbers.
// A word matches a piece when it occurs in it as a plain substring, after
// both are lowered in the case-insensitive mode (under Unicode case, both
// folded by match/case_fold.h, the piece after it is cut); the entry shows
// the word as it was searched for. A word never matches across two pieces.
//
// The words are taken in batches, as many as fit the memory budget; each
// batch is looked up in one pass over the document with one automaton.
// Under running heads ("/h") one more pass comes first, which finds the
// lines that no batch searches (scan/running_head_lines.h). The
// document is cut into chunks at line feeds that several threads scan at
// once; the hits go to a store that spills to a temporary file when it
// outgrows its share, and the entries are written from it in words-file
// order. Everything the run allocates, the automaton, the words, every
// thread's log and buffers and the held hits, stays within
// IndexLimits::memory_budget; a single word is always taken, whatever it
// needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "index/output/entry_writer.h"
#include "index/output/index_writer.h"
#include "index/run_plan.h"
#include "index/run_switches.h"
#include "index/scan/text_feed.h"
#include "index/text_input.h"

namespace locatrix {

inline constexpr std::size_t INDEX_MEMORY_BUDGET = std::size_t{64} << 20;

struct IndexLimits {
  std::size_t memory_budget = INDEX_MEMORY_BUDGET;
  std::size_t threads = 1;  // threads at most, for every step; 0 counts as 1
  // Bytes per chunk of the document; 0 chooses: the whole document below
  // PARALLEL_MIN_BYTES or with one thread, else a few chunks per thread.
  std::uint64_t chunk_size = 0;
  // How the entries reach the index (output/entry_writer.h); the bytes are
  // the same.
  EntryWriting entry_writing = EntryWriting::chosen;
  // A later stage (output/entry_stage.h) that takes every word's numbers,
  // in words-file order, in place of the entries' text: the index then
  // holds the header alone. Null writes the entries.
  IndexFormat* entries = nullptr;
  // Tests of each word's hits beyond the switches (scan/text_feed.h),
  // indexed by the word's place among the run's words from 0, the
  // arrays as long as the run has words; no flags: none.
  WordChecks checks = {};
};

enum class RunOutcome {
  written,               // the index is complete and in place
  not_written,           // it could not be made or written whole
  document_changed,      // the document changed while it was read
  document_read_failed,  // a read of the document failed: document.read_error says why
  words_read_failed,     // a read of the words file failed: words.read_error says why
};

// Writes the whole index and closes all three files. Unless the outcome is
// `written`, the new index is discarded and an earlier one stays as it was.
// The document is checked for changes after every batch. A read of either
// file that fails before the end of its text ends the run. Under pages,
// `page_labels`, when not empty, are the labels of the pages by position
// from 1, shown in place of their numbers unless "/n:N" numbers them
// (output/page_listing_format.h).
RunOutcome run_index(TextInput& document, TextInput& words, IndexWriter& index,
                     const char* document_name, const Stamp& when, const RunSwitches& switches,
                     const IndexLimits& limits = {}, std::span<const std::string> page_labels = {});

// The batches of a run alone: every word of `words` looked up in
// `document` and its entry handed to `format`, batch by batch, as
// run_index does between the header and the footer; the header, the
// footer, closing the files and putting the index in place are the
// caller's. `written` when every word's entry was handed on; the index is
// then left as the format left it, and on any other outcome as it stands.
RunOutcome index_batches(TextInput& document, TextInput& words, IndexWriter& index,
                         const RunSwitches& switches, const IndexLimits& limits,
                         IndexFormat& format);

}  // namespace locatrix
