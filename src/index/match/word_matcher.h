// The multi-word matcher: finds, in one pass over a piece, every word of a
// set that occurs in it as a contiguous byte substring.
//
// Words are non-empty byte strings without zero bytes, pieces byte strings
// without zero bytes (the tool's are at most 254 bytes, but the matcher has
// no limit). Words are collected in a MatcherBuilder (matcher_builder.h),
// each call of add_word giving a new dense id, then compiled by
// build_matcher into a WordMatcher: the trie of the words with failure
// links, its shallow states in dense rows and the deeper ones compact
// (matcher_layout.h, which callers need not read).
//
// Case: with Fold::none bytes compare exactly. With Fold::ascii the piece
// bytes 'A'-'Z' match the word bytes 'a'-'z'; no other byte is folded (0xC1
// never matches 0xE1). Under Fold::ascii the words must be lowered already:
// build_matcher asserts that no word holds a byte 'A'-'Z'.
//
// Memory: about 9.3 bytes per compact state and 4 * (classes + 1) per dense
// one, where the states are one more than the distinct word prefixes and
// the classes one more than the distinct word bytes; 8 bytes per distinct
// word and 4 per repetition on top. built_size_bound gives an upper bound
// of everything build_matcher allocates, so that the caller can stop adding
// words at a budget; the builder itself holds builder_bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "index/match/matcher_builder.h"
#include "index/match/matcher_layout.h"

namespace locatrix {

enum class Fold { none, ascii };  // ascii: piece bytes 'A'-'Z' match 'a'-'z'

// Upper bound, in bytes, of all that build_matcher allocates at its peak,
// the result and its working space together; constant time.
std::size_t built_size_bound(const MatcherBuilder& builder);

// built_size_bound as if the builder had `more_words` more words and
// `more_states` more in its state bound, with the same bytes used and the
// same longest word. It grows with either count, so that it bounds the
// builder after adding that many words or fewer, none longer than its
// longest word and none with a byte it does not use yet.
std::size_t built_size_bound(const MatcherBuilder& builder, std::size_t more_words,
                             std::size_t more_states);

// Compiles the builder's words, with up to builder.build_threads threads (the
// matcher is the same for every count). Requires fewer than 2^31 states and word
// bytes; under Fold::ascii no word byte may be 'A'-'Z'.
WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold);

// Bytes the matcher holds, itself included.
std::size_t matcher_bytes(const WordMatcher& m);

// Calls on_word(id) once for every occurrence of a word in
// piece[0, length), an occurrence being a word with its end position, in
// order of end position. Reads only the piece and the matcher, allocates
// nothing, and may run on many threads at once.
template <class OnWord>
void scan_piece(const WordMatcher& m, const unsigned char* piece, std::size_t length,
                OnWord&& on_word) {
  const std::uint32_t* dense = m.dense.data();
  const std::uint8_t* byte_class = m.byte_class.data();
  const std::uint32_t dense_end = m.dense_end;
  const unsigned char* at = piece;
  const unsigned char* const end = piece + length;
  std::uint32_t state = 0;  // a dense state here, or a compact one at the end
  while (at != end) {
    const std::uint32_t next = dense[state + byte_class[*at++]];
    state = next < dense_end ? next : leave_dense(m, next, at, end, on_word);
  }
}

// The state of a scan at the start of a text, for scan_bytes and
// scan_streams.
inline constexpr std::uint32_t SCAN_START = 0;

// One of the texts that scan_streams walks side by side: the bytes left,
// [at, end), and the state reached before them.
struct ScanStream {
  const unsigned char* at = nullptr;
  const unsigned char* end = nullptr;
  std::uint32_t state = 0;
};

inline constexpr std::size_t SCAN_STREAMS = 4;

// What an idle stream walks: zero bytes, no word's, more than a piece.
inline constexpr unsigned char IDLE_TEXT[256] = {};

// Walks SCAN_STREAMS texts a byte each in turn, so that the lookups of one
// do not wait for those of the others. Each stream is given its texts by
// on_end(k, stream): called for stream k at the start and whenever its
// text is walked to its end, it either sets a new text in `stream` and
// gives true, or gives false and leaves the stream idle; an idle stream is
// asked again every sizeof IDLE_TEXT bytes the others walk. Returns once
// every stream is idle. Calls on_word(k, id) for every occurrence of a word
// in stream k's current text, in order of end position: for each text
// just what scan_piece reports for it. Reads only the texts and the
// matcher, allocates nothing.
template <class OnWord, class OnEnd>
void scan_streams(const WordMatcher& m, OnWord&& on_word, OnEnd&& on_end) {
  static_assert(SCAN_STREAMS == 4);
  const std::uint32_t* dense = m.dense.data();
  const std::uint8_t* byte_class = m.byte_class.data();
  const std::uint32_t dense_end = m.dense_end;
  ScanStream streams[SCAN_STREAMS];
  bool idle[SCAN_STREAMS];
  // Gives stream k its next text, or the idle one; true when it has one.
  auto next_text = [&](std::size_t k) {
    idle[k] = !on_end(k, streams[k]);
    if (idle[k]) streams[k] = ScanStream{IDLE_TEXT, IDLE_TEXT + sizeof IDLE_TEXT, SCAN_START};
    return !idle[k];
  };
  bool walking = false;
  for (std::size_t k = 0; k < SCAN_STREAMS; ++k) walking |= next_text(k);
  while (walking) {
    // The streams in registers: their next bytes and states.
    const unsigned char* a0 = streams[0].at;
    const unsigned char* a1 = streams[1].at;
    const unsigned char* a2 = streams[2].at;
    const unsigned char* a3 = streams[3].at;
    std::uint32_t s0 = streams[0].state;
    std::uint32_t s1 = streams[1].state;
    std::uint32_t s2 = streams[2].state;
    std::uint32_t s3 = streams[3].state;
    auto fewest = [&] {
      return std::min(
          {streams[0].end - a0, streams[1].end - a1, streams[2].end - a2, streams[3].end - a3});
    };
    // Goes on from a dense entry at or above dense_end in stream k.
    auto leave = [&](std::size_t k, std::uint32_t next, const unsigned char*& at) {
      if (next < dense_end) return next;
      auto report = [&](std::uint32_t word) { on_word(k, word); };
      const unsigned char* from = at;
      next = leave_dense(m, next, from, streams[k].end, report);
      at = from;
      return next;
    };
    for (std::ptrdiff_t left = fewest(); left > 0;) {
      const std::uint32_t n0 = dense[s0 + byte_class[*a0++]];
      const std::uint32_t n1 = dense[s1 + byte_class[*a1++]];
      const std::uint32_t n2 = dense[s2 + byte_class[*a2++]];
      const std::uint32_t n3 = dense[s3 + byte_class[*a3++]];
      if (((n0 >= dense_end) | (n1 >= dense_end) | (n2 >= dense_end) | (n3 >= dense_end)) != 0)
          [[unlikely]] {
        s0 = leave(0, n0, a0);
        s1 = leave(1, n1, a1);
        s2 = leave(2, n2, a2);
        s3 = leave(3, n3, a3);
        left = fewest();
        continue;
      }
      s0 = n0;
      s1 = n1;
      s2 = n2;
      s3 = n3;
      --left;
    }
    streams[0].at = a0;
    streams[1].at = a1;
    streams[2].at = a2;
    streams[3].at = a3;
    streams[0].state = s0;
    streams[1].state = s1;
    streams[2].state = s2;
    streams[3].state = s3;
    walking = false;
    for (std::size_t k = 0; k < SCAN_STREAMS; ++k) {
      if (streams[k].at == streams[k].end) next_text(k);
      walking |= !idle[k];
    }
  }
}

// Runs text[0, length) through the matcher from `state` and gives the state
// after it, so that a text fed in parts, each part from the state the one
// before gave, finds what it finds fed whole, across the parts' edges too.
// Calls on_hit(id, end) for every occurrence of a word that ends in this
// part, `end` pointing just past its last byte, in order of end; the word's
// length tells where it starts, maybe in an earlier part. Reads only the
// text and the matcher and allocates nothing.
template <class OnHit>
std::uint32_t scan_bytes(const WordMatcher& m, std::uint32_t state, const unsigned char* text,
                         std::size_t length, OnHit&& on_hit) {
  const std::uint32_t* dense = m.dense.data();
  const std::uint8_t* byte_class = m.byte_class.data();
  const std::uint32_t dense_end = m.dense_end;
  const unsigned char* at = text;
  const unsigned char* const end = text + length;
  auto report = [&](std::uint32_t word) { on_hit(word, at); };
  if (state >= dense_end && at != end) {
    const std::uint32_t next = step_state(m, state, byte_class[*at++]);
    state = leave_dense(m, next, at, end, report);
  }
  while (at != end) {
    const std::uint32_t next = dense[state + byte_class[*at++]];
    state = next < dense_end ? next : leave_dense(m, next, at, end, report);
  }
  return state;
}

}  // namespace locatrix
