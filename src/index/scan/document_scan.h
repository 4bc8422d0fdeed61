// The scan of one batch: every chunk of the document run through the
// matcher by a pool of threads, the hits handed to a HitStore.
//
// Each thread takes the next chunk not yet taken, reads it with a reader of
// its own, numbers its pieces from 1 and logs (word, piece) for every
// occurrence; a full log becomes a run of the store. The pieces whole in
// the read block are walked where they stand, and without rules, where hits
// are few, several side by side (match/word_matcher.h: scan_streams), their
// hits logged in the order of the pieces all the same. ScanRules change what
// is read and logged: whole lines in place of pieces, fed to the matcher
// part by part as they stand in the read block, the state carried across
// the parts and reset at each line's start, so that no line is held whole;
// only hits between non-word characters (match/word_chars.h), the edges of
// a piece or of a line's text counting as such; and pages in place of
// pieces, a hit being on the page of 1 + the form feeds before its first
// byte in the text as read (CRs dropped), so that a chunk's page numbers
// are counted from the form feeds before it; under Unicode case, each
// piece's text, or a line's text as it comes, is folded before the matcher
// sees it, a sequence split between two parts of a line folded as one.
// Under joined lines (scan/line_join.h) the matcher is fed the joined text,
// a hit is on the line of its first character, and a chunk whose last line
// joins the next reads on past its end, as far as a hit that starts in it
// can run, and logs only the hits that start in it. A Ctrl-Z or a read
// error ends the text where it is met, so the chunks after the first one
// that ends early are left out; a read error there fails the scan, while
// one met by another thread further on, past the end of the text, counts
// for nothing. The threads that cannot be started leave their share to the
// others; the calling thread always scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/match/word_matcher.h"
#include "index/scan/document_chunks.h"
#include "index/text_input.h"

namespace locatrix {

struct ScanPlan {
  std::size_t threads = 1;           // at least 1
  std::size_t log_events = 1 << 16;  // hits a thread logs before a run, at least 1
  // Bytes of a thread's line window (run_plan.h: line_window_bytes), needed
  // for whole words over whole lines; 0 otherwise.
  std::size_t window_bytes = 0;
  // Bytes of a thread's line join (run_plan.h: line_join_bytes), under
  // joined lines; 0 otherwise.
  std::size_t join_bytes = 0;
  // Bytes of a thread's buffer of folded text (run_plan.h:
  // fold_buffer_bytes), needed under Unicode case; 0 otherwise.
  std::size_t fold_bytes = 0;
  // Word ids a thread has a count for, to sort its log by word in one
  // counting pass before a run (hits/run_encoding.h); 0: none.
  std::size_t sort_counts = 0;
};

// What the switches of a run ask of the scan, and what it must know of the
// words for them.
struct ScanRules {
  bool whole_words = false;
  bool whole_lines = false;
  bool pages = false;
  bool join_lines = false;    // with whole_lines
  bool unicode_case = false;  // the text folded (match/case_fold.h) before it is matched
  // The ends of the words' bytes, id by id (MatcherBuilder::ends), whose
  // lengths place a hit's first byte; needed for whole words and pages.
  const std::uint32_t* word_ends = nullptr;
  std::size_t longest = 0;  // bytes of the longest word
  // The form feeds in each word, under pages; null when no word has one.
  const std::uint32_t* word_form_feeds = nullptr;
};

struct ScanOutcome {
  bool complete = false;  // false when hits were lost (no memory, spill failed) or a read failed
  int read_error = 0;     // errno of a read of the document that failed before its end, or 0
  // Pieces (lines, form feeds under pages) before each chunk, and the
  // chunks that count: those up to and including the first that ended
  // early.
  std::vector<std::uint64_t> chunk_offset;
  std::size_t chunk_limit = 0;
};

// Bytes that one scanning thread allocates for `plan`.
std::size_t scan_thread_bytes(const ScanPlan& plan);

// Scans `chunks` of `document` with `matcher` into `store` under `rules`.
// Leaves `document` confined to its whole file again.
ScanOutcome scan_document(TextInput& document, const std::vector<Chunk>& chunks,
                          const WordMatcher& matcher, HitStore& store, const ScanPlan& plan,
                          const ScanRules& rules = {});

}  // namespace locatrix
