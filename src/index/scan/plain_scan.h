// The scan of a chunk when no rule changes it: its pieces walked as the
// reader gives them, each hit logged with its piece.
//
// The pieces whole in the read block are walked where they stand, and
// where hits are few, several side by side (match/word_matcher.h:
// scan_streams), their hits logged in the order of the pieces all the
// same; a piece not whole in the block is copied and walked alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "index/match/word_matcher.h"

namespace locatrix {

struct ScanThread;

// Hits a piece walked beside older ones holds until they are logged.
inline constexpr std::size_t HELD_HITS = 64;
// Pieces in the streams at once: done ones wait for the older ones.
inline constexpr std::size_t STREAM_SLOTS = 2 * SCAN_STREAMS;

// A piece walked as one of a thread's streams.
struct StreamPiece {
  std::uint64_t number = 0;
  const unsigned char* bytes = nullptr;  // its text, to walk it again
  std::size_t length = 0;
  bool walking = false;
  bool overflowed = false;  // it found more than HELD_HITS hits, which are dropped
  std::uint32_t held = 0;
  std::array<std::uint32_t, HELD_HITS> hits;
};

// What a thread keeps for its plain scans.
struct PlainStreams {
  std::array<StreamPiece, STREAM_SLOTS> slots;
  // Hits logged and bytes walked since the last choice between streams and
  // a single walk.
  std::uint64_t hits = 0;
  std::uint64_t walked_bytes = 0;
};

// Scans chunk `chunk` with `thread`, and records it (scan_thread.h:
// end_chunk); false when the scan must stop.
bool scan_plain_chunk(ScanThread& thread, std::size_t chunk);

}  // namespace locatrix
