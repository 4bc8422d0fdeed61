// The scan of one batch: every chunk of the document run through the
// matcher by a pool of threads, the hits handed to a HitStore.
//
// Each thread takes the next chunk not yet taken, reads it with a reader of
// its own and logs (word, number) for every hit (scan/scan_thread.h); a
// full log becomes a run of the store. Without rules the pieces are walked
// as read and a hit is numbered by its piece (scan/plain_scan.h). ScanRules
// change what the matcher is fed of the text and which hits are kept
// (scan/text_feed.h: whole lines, whole words, Unicode case, joined lines,
// the lines of running heads and feet skipped) and how a hit is numbered
// (scan/hit_numbering.h: pages, and the hits on pages left out dropped); a
// line skipped still counts, and its form feeds too; numbers are
// counted from 1 in each chunk, and ScanOutcome::chunk_offset makes them
// the document's. A Ctrl-Z or a read error ends the text where it is met,
// so the chunks after the first one that ends early are left out; a read
// error there fails the scan, while one met by another thread further on,
// past the end of the text, counts for nothing. The threads that cannot be
// started leave their share to the others; the calling thread always
// scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/hits/hit_store.h"
#include "index/match/word_matcher.h"
#include "index/scan/document_chunks.h"
#include "index/scan/hit_numbering.h"
#include "index/scan/running_head_lines.h"
#include "index/scan/text_feed.h"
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

// What the switches of a run ask of the scan: of the feed, of the
// numbering, and which lines it leaves unsearched.
struct ScanRules {
  FeedSettings feed;
  NumberingSettings numbering;
  // Under running heads, the lines not searched, by the offsets of their
  // first bytes (running_head_lines.h); every line is searched when null.
  const std::vector<std::uint64_t>* skipped_lines = nullptr;
};

struct ScanOutcome {
  bool complete = false;  // false when hits were lost (no memory, spill failed) or a read failed
  int read_error = 0;     // errno of a read of the document that failed before its end, or 0
  // What the chunks before each chunk add to its numbers (its pieces or
  // lines, or under pages its form feeds: hit_numbering.h), and the chunks
  // that count: those up to and including the first that ended early.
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
