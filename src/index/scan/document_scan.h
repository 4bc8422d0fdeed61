// The scan of one batch: every chunk of the document run through the
// matcher by a pool of threads, the hits handed to a HitStore.
//
// Each thread takes the next chunk not yet taken, reads it with a reader of
// its own, numbers its pieces from 1 and logs (word, piece) for every
// occurrence; a full log becomes a run of the store. A Ctrl-Z or a read
// error ends the text where it is met, so the chunks after the first one
// that ends early are left out. The threads that cannot be started leave
// their share to the others; the calling thread always scans.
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
};

struct ScanOutcome {
  bool complete = false;  // false when hits were lost (no memory, spill failed)
  // Pieces before each chunk, and the chunks that count: those up to and
  // including the first that ended early.
  std::vector<std::uint64_t> chunk_offset;
  std::size_t chunk_limit = 0;
};

// Bytes that one scanning thread allocates for `plan`.
std::size_t scan_thread_bytes(const ScanPlan& plan);

// Scans `chunks` of `document` with `matcher` into `store`. Leaves
// `document` confined to its whole file again.
ScanOutcome scan_document(TextInput& document, const std::vector<Chunk>& chunks,
                          const WordMatcher& matcher, HitStore& store, const ScanPlan& plan);

}  // namespace locatrix
