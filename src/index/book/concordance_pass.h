// The first reading of a book index's words file: every line read as a
// concordance line (concordance_line.h), the bad ones told, and of each
// entry what the rest of the run needs, so that the words file is read
// once and every line is checked before the index file is touched.
//
// Each entry's search goes to the look-up that takes it, a run of the
// index over the document (index_run.h: index_batches) that reads the
// searches as its words file, one a line, and looks each up as the switches
// look up a word:
// - the first look-up runs under the run's switches;
// - under Unicode case in the case-insensitive mode, the lines with
//   "case" go to a second one, under the case-sensitive mode (where
//   Unicode case changes nothing): a hit in folded text cannot be mapped
//   back to the bytes it was folded from, so those searches are looked up
//   in a pass of their own;
// - a search that can find nothing goes to none: one longer than
//   PIECE_MAX bytes without whole lines (no piece holds it), and under
//   Unicode case one that folds to nothing (a look-up would skip it).
// A word of a look-up is checked (scan/text_feed.h: WordChecks) when its
// line asks for more than the look-up's switches give: "word" without
// whole words, CHECK_WHOLE; "case" in the case-insensitive mode without
// Unicode case, CHECK_CASE against the search as typed. Once any word of a
// look-up is checked, under whole words every word is CHECK_WHOLE too.
//
// Each entry becomes a record (heading_record.h) with its heading's key
// and its letter group, written to the spill of lines without its numbers'
// part, its size as a varint before it, in the order of the lines. Every
// bad line is told, in the order of the lines; from the first one on
// nothing more is kept, but every line is still read and checked.
//
// The words file is cut into chunks at line ends (scan/document_chunks.h),
// and a large one's chunks are read, checked and keyed by several threads
// side by side, each with a reader and a collation (ICU's) of its own and
// each chunk's records, searches and bad lines made apart; the chunks are
// kept in their order, so the lines are numbered, kept and told as one
// reading of the file would. A Ctrl-Z or a read that fails ends the text
// in its chunk: the chunks after it are none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "index/book/book_spill.h"
#include "index/book/heading_collation.h"
#include "index/run_switches.h"
#include "index/scan/text_feed.h"
#include "index/text_input.h"

namespace locatrix {

// The look-ups a book index may take: its switches', and the case-sensitive one.
inline constexpr std::size_t BOOK_LOOKUPS = 2;

// One look-up of the searches.
struct Lookup {
  RunSwitches switches;
  BookSpill searches;               // each search, a line feed after it
  std::uint64_t words = 0;          // searches in it
  std::vector<std::uint8_t> flags;  // per word; empty when no word is checked
  // Per word and one more, where its bytes as typed start in `case_bytes`,
  // once a word is checked for case; empty before.
  std::vector<std::uint64_t> case_starts;
  std::string case_bytes;
};

struct Concordance {
  Lookup lookups[BOOK_LOOKUPS];
  BookSpill lines;  // the entries' records
  std::uint64_t entries = 0;
  std::uint64_t bad_lines = 0;
};

enum class ConcordanceRead {
  read,         // every line is good and kept
  bad_lines,    // some were bad, each told
  read_failed,  // a read of the words file failed: its read_error says why
  failed,       // ICU failed, or a spill could not be written
};

// A words file smaller than this is read by one thread.
inline constexpr std::uint64_t PARALLEL_CONCORDANCE_BYTES = std::uint64_t{256} * 1024;

// Reads every line of `words` (named `words_name` as typed) into
// `concordance` for a run under `switches`, the headings keyed in the
// collation of `locale` opened through `functions`
// (heading_collation.h), with up to `threads` threads, and tells
// `bad_line` the message (concordance_line.h: bad_line_message) of each
// bad line.
ConcordanceRead read_concordance(TextInput& words, std::string_view words_name,
                                 const RunSwitches& switches, const CollateFunctions* functions,
                                 const std::string& locale, std::size_t threads,
                                 Concordance& concordance,
                                 const std::function<void(const std::string&)>& bad_line);

// read_concordance with the words file cut into chunks of about
// `chunk_bytes` bytes (at least 1: a chunk a line), read by up to
// `threads` threads whatever the file's size.
ConcordanceRead read_concordance_chunks(TextInput& words, std::string_view words_name,
                                        const RunSwitches& switches,
                                        const CollateFunctions* functions,
                                        const std::string& locale, std::size_t threads,
                                        std::uint64_t chunk_bytes, Concordance& concordance,
                                        const std::function<void(const std::string&)>& bad_line);

// The checks of the words of `lookup`, for its run (index_run.h:
// IndexLimits::checks); none when no word is checked.
WordChecks lookup_checks(const Lookup& lookup);

// Bytes the checks of `lookup` hold.
std::size_t lookup_check_bytes(const Lookup& lookup);

}  // namespace locatrix
