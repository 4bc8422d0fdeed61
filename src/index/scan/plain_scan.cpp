#include "index/scan/plain_scan.h"

#include "index/scan/scan_thread.h"

namespace locatrix {
namespace {

// The fewest bytes per hit at which a thread walks its pieces as streams.
constexpr std::uint64_t SPARSE_BYTES_PER_HIT = 32;

// Walks the pieces whole in the block as streams, each in a slot taken in
// ring order after the oldest; the oldest logs its hits, the others hold
// theirs until every piece before them is logged. Numbers them on from
// `number`; false when they reach PIECE_LIMIT.
bool walk_streams(ScanThread& thread, TextInput& text, HitLog& log, std::uint64_t& number) {
  const WordMatcher& matcher = *thread.shared->matcher;
  std::array<StreamPiece, STREAM_SLOTS>& slots = thread.streams.slots;
  std::size_t oldest = 0;
  std::size_t busy = 0;
  std::size_t walked[SCAN_STREAMS];  // the slot each stream walks
  for (std::size_t& slot : walked) slot = STREAM_SLOTS;
  bool too_many = false;  // the pieces reached PIECE_LIMIT
  PieceView piece;
  // Logs the pieces done, oldest first; a piece that found too many hits
  // to hold is walked again, alone, once it is the oldest.
  auto log_done = [&] {
    while (busy > 0 && !slots[oldest].walking) {
      oldest = (oldest + 1) % STREAM_SLOTS;
      if (--busy == 0) return;
      StreamPiece& next = slots[oldest];
      if (next.overflowed) {
        scan_piece(matcher, next.bytes, next.length,
                   [&](std::uint32_t word) { log_hit(log, word, next.number); });
      } else {
        for (std::size_t i = 0; i < next.held; ++i) log_hit(log, next.hits[i], next.number);
      }
      next.held = 0;
    }
  };
  auto on_end = [&](std::size_t k, ScanStream& stream) {
    if (walked[k] != STREAM_SLOTS) {
      slots[walked[k]].walking = false;
      walked[k] = STREAM_SLOTS;
      log_done();
    }
    if (busy == STREAM_SLOTS || too_many) return false;
    while (take_piece_in_block(text, piece)) {
      if (++number >= PIECE_LIMIT) {
        too_many = true;
        return false;
      }
      if (piece.length.text == 0) continue;  // no hits to keep in order
      const std::size_t slot = (oldest + busy) % STREAM_SLOTS;
      slots[slot].number = number;
      slots[slot].bytes = piece.bytes;
      slots[slot].length = piece.length.text;
      slots[slot].walking = true;
      slots[slot].overflowed = false;
      slots[slot].held = 0;
      thread.streams.walked_bytes += piece.length.text;
      ++busy;
      walked[k] = slot;
      stream = ScanStream{piece.bytes, piece.bytes + piece.length.text, SCAN_START};
      return true;
    }
    return false;
  };
  auto on_word = [&](std::size_t k, std::uint32_t word) {
    StreamPiece& slot = slots[walked[k]];
    if (slot.overflowed) return;
    if (walked[k] == oldest) {
      log_hit(log, word, slot.number);
    } else if (slot.held < HELD_HITS) {
      slot.hits[slot.held++] = word;
    } else {
      slot.overflowed = true;
    }
  };
  scan_streams(matcher, on_word, on_end);
  return !too_many;
}

}  // namespace

bool scan_plain_chunk(ScanThread& thread, std::size_t chunk) {
  SharedScan& shared = *thread.shared;
  const WordMatcher& matcher = *shared.matcher;
  PlainStreams& streams = thread.streams;
  TextInput& text = *thread.text;
  restrict_text(text, (*shared.chunks)[chunk].begin, (*shared.chunks)[chunk].end);
  char copy[LINE_BUFFER_SIZE];
  std::uint64_t number = 0;
  HitLog log = start_log(thread, chunk);
  PieceView piece;
  while (!is_failed(text)) {
    // Streams pay where hits are few; where they are many, the walks
    // leave their dense rows at almost every byte, one after the other.
    const bool sparse = streams.hits * SPARSE_BYTES_PER_HIT <= streams.walked_bytes;
    streams.hits = 0;
    streams.walked_bytes = 0;
    if (sparse) {
      if (!walk_streams(thread, text, log, number)) return false;
    } else {
      while (take_piece_in_block(text, piece)) {
        if (++number >= PIECE_LIMIT) return false;
        streams.walked_bytes += piece.length.text;
        scan_piece(matcher, piece.bytes, piece.length.text,
                   [&](std::uint32_t word) { log_hit(log, word, number); });
      }
    }
    if (shared.failed) return false;
    if (is_failed(text)) break;
    // A piece not whole in the block is copied and walked alone.
    const std::size_t length = read_piece_bytes(text, copy).text;
    if (++number >= PIECE_LIMIT) return false;
    scan_piece(matcher, reinterpret_cast<const unsigned char*>(copy), length,
               [&](std::uint32_t word) { log_hit(log, word, number); });
    if (shared.failed) return false;
  }
  if (!hand_over_rest(log)) return false;
  // The last read found the end of the chunk and no piece.
  end_chunk(shared, chunk, number - 1, text.read_error, ended_early(text));
  return true;
}

}  // namespace locatrix
