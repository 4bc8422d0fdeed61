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

#include <cstddef>
#include <cstdint>

#include "index/match/matcher_builder.h"
#include "index/match/matcher_layout.h"

namespace locatrix {

enum class Fold { none, ascii };  // ascii: piece bytes 'A'-'Z' match 'a'-'z'

// Upper bound, in bytes, of all that build_matcher allocates at its peak,
// the result and its working space together; constant time.
std::size_t built_size_bound(const MatcherBuilder& builder);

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

// The state of a scan at the start of a text, for scan_bytes.
inline constexpr std::uint32_t SCAN_START = 0;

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
