// The multi-word matcher: finds, in one pass over a piece, every word of a
// set that occurs in it as a contiguous byte substring.
//
// Words are non-empty byte strings without zero bytes, pieces byte strings
// without zero bytes (the tool's are at most 254 bytes, but the matcher has
// no limit). Words are collected in a MatcherBuilder, each call of add_word
// giving a new dense id, then compiled by build_matcher into a WordMatcher:
// the trie of the words with failure links, its states numbered breadth
// first. The first states, up to MatcherBuilder::dense_limit bytes of rows,
// are dense: a row holds, per byte class, the state reached with every
// failure already resolved, so that a step is one load. The deeper states
// are compact: their children are consecutive states with labels in
// ascending order, and a byte no child takes follows the failure link. A
// state that ends a word, or whose path has a word as a suffix, reports.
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

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace locatrix {

enum class Fold { none, ascii };  // ascii: piece bytes 'A'-'Z' match 'a'-'z'

// Stands for no word id and no output entry.
inline constexpr std::uint32_t NO_INDEX = UINT32_MAX;

// Bytes of dense rows a matcher uses by default.
inline constexpr std::size_t DENSE_TABLE_BYTES = 2u << 20;

// Words before the builder starts to remember earlier words by prefix.
inline constexpr std::size_t RECENT_FROM = 256;
inline constexpr std::size_t RECENT_SLOTS = 1u << 16;  // indexed by a hash's high half
inline constexpr std::array<std::size_t, 1> RECENT_LENGTHS = {8};
inline constexpr std::size_t RECENT_BYTES =
    RECENT_LENGTHS.size() * RECENT_SLOTS * sizeof(std::uint32_t);

// The words added so far, back to back in one arena.
struct MatcherBuilder {
  // Bytes of dense rows build_matcher may use; the root is dense whatever
  // the limit.
  std::size_t dense_limit = DENSE_TABLE_BYTES;
  // Threads build_matcher may use; it uses fewer for few words or states.
  std::size_t build_threads = 1;
  std::vector<char> bytes;          // every word's bytes, in order of addition
  std::vector<std::uint32_t> ends;  // ends[id]: end of word id in bytes
  // One more than the sum, over the words, of their length less the longest
  // common prefix with one of the earlier words looked at (the one before,
  // and those that `recent` names): at least the number of trie states.
  std::size_t state_bound = 1;
  std::size_t longest = 0;  // bytes of the longest word
  // Once there are RECENT_FROM words: per prefix length of RECENT_LENGTHS,
  // RECENT_SLOTS slots, each the id of the last word whose prefix of that
  // length hashed to it, or NO_INDEX.
  std::vector<std::uint32_t> recent;
  // The word count at which `recent` is made; SIZE_MAX never makes it (the
  // bound is then looser, the builder RECENT_BYTES smaller).
  std::size_t recent_from = RECENT_FROM;
  // What the last add_word changed, for remove_last_word.
  std::size_t last_state_growth = 0;
  std::size_t longest_before = 0;
  std::uint32_t distinct_before = 0;
  std::array<unsigned char, 256> last_new_bytes{};  // the first distinct_bytes - distinct_before
  std::array<bool, 256> byte_used{};
  std::uint32_t distinct_bytes = 0;
};

// Adds `word` (non-empty, no zero byte) and returns its id: ids are dense
// from 0 in call order, so a word added twice has two ids, both reported.
std::uint32_t add_word(MatcherBuilder& builder, std::string_view word);

// Takes back the word added last, as if it had never been added (there must
// be one); what the builder has allocated stays.
void remove_last_word(MatcherBuilder& builder);

// The bytes of word `id` as added.
std::string_view word_text(const MatcherBuilder& builder, std::uint32_t id);

// The number of add_word calls.
std::size_t word_count(const MatcherBuilder& builder);

// Bytes the builder holds now; constant time.
std::size_t builder_bytes(const MatcherBuilder& builder);

// Upper bound, in bytes, of all that build_matcher allocates at its peak,
// the result and its working space together; constant time.
std::size_t built_size_bound(const MatcherBuilder& builder);

// A compact state: its children are the compact states first_child up to
// the next state's first_child; a byte none of them takes leads on from
// the state value in `fail`, which has REPORTS set when this state reports.
struct CompactState {
  std::uint32_t first_child = 0;
  std::uint32_t fail = 0;
};

// Set in a dense entry whose target state reports, and in the `fail` of a
// compact state that reports.
inline constexpr std::uint32_t REPORTS = 1u << 31;

// Bit k of `owns` is set when words end at compact state 32 * block + k;
// own_rank is the number of states with words before the block's first.
struct OwnBlock {
  std::uint32_t own_rank = 0;
  std::uint32_t owns = 0;
};

// The words ending at one state: the id in `word`, or, with REPORTS set in
// it, the ids in `repeated` from word & ~REPORTS up to the first one with
// REPORTS set (a word added more than once); then those of entry `next`,
// the longest proper suffix of the state's path where words end, or none
// when next is NO_INDEX.
struct OwnEntry {
  std::uint32_t word = 0;
  std::uint32_t next = NO_INDEX;
};

// The compiled automaton. A state is named by a value: a dense state by the
// offset of its row in `dense` (the root is 0), compact state i by
// dense_end + i. A dense row has a column per byte class, the state reached
// (with REPORTS when that state reports); dense_head holds the first output
// entry of each dense state, or NO_INDEX. The states where words end own
// the entries of `owned`, in state order.
struct WordMatcher {
  std::array<std::uint8_t, 256> byte_class{};  // piece byte -> column
  std::uint32_t classes = 1;                   // columns of a row
  std::uint32_t dense_end = 1;
  std::vector<std::uint32_t> dense = std::vector<std::uint32_t>(1);
  std::vector<std::uint32_t> dense_head = std::vector<std::uint32_t>(1, NO_INDEX);
  std::vector<CompactState> compact;  // one more than the compact states
  std::vector<std::uint8_t> label;    // class of the edge into compact state i
  std::vector<OwnBlock> blocks;
  std::vector<OwnEntry> owned;
  std::vector<std::uint32_t> repeated;
};

// Compiles the builder's words, with up to builder.build_threads threads (the
// matcher is the same for every count). Requires fewer than 2^31 states and word
// bytes; under Fold::ascii no word byte may be 'A'-'Z'.
WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold);

// Bytes the matcher holds, itself included.
std::size_t matcher_bytes(const WordMatcher& m);

// The value of the state reached from `state` by a byte of class `c`, with
// REPORTS when that state reports.
inline std::uint32_t step_state(const WordMatcher& m, std::uint32_t state, std::uint32_t c) {
  const std::uint32_t dense_end = m.dense_end;
  const CompactState* compact = m.compact.data();
  const std::uint8_t* label = m.label.data();
  while (state >= dense_end) {
    if (c == 0) return 0;  // a byte of no word
    const std::uint32_t i = state - dense_end;
    const std::uint32_t end = compact[i + 1].first_child;
    for (std::uint32_t j = compact[i].first_child; j < end; ++j) {
      if (label[j] < c) continue;
      if (label[j] > c) break;
      return (dense_end + j) | (compact[j].fail & REPORTS);
    }
    state = compact[i].fail & ~REPORTS;
  }
  return m.dense[state + c];
}

// The number of the dense state with row offset `value`.
inline std::uint32_t dense_index(const WordMatcher& m, std::uint32_t value) {
  return value / m.classes;
}

// True when words end at compact state i.
inline bool owns_words(const WordMatcher& m, std::uint32_t i) {
  return ((m.blocks[i >> 5].owns >> (i & 31)) & 1) != 0;
}

// The output entry of compact state i, where words end.
inline std::uint32_t own_entry(const WordMatcher& m, std::uint32_t i) {
  const OwnBlock& block = m.blocks[i >> 5];
  const std::uint32_t below = (1u << (i & 31)) - 1;
  return block.own_rank + static_cast<std::uint32_t>(std::popcount(block.owns & below));
}

// The first output entry of `state`, or NO_INDEX when it reports nothing. A
// compact state where no word ends takes its failure state's, so the cost
// is the number of such states on the chain.
inline std::uint32_t first_output(const WordMatcher& m, std::uint32_t state) {
  const std::uint32_t dense_end = m.dense_end;
  while (state >= dense_end) {
    const std::uint32_t i = state - dense_end;
    const std::uint32_t fail = m.compact[i].fail;
    if ((fail & REPORTS) == 0) return NO_INDEX;
    if (owns_words(m, i)) return own_entry(m, i);
    state = fail & ~REPORTS;
  }
  return m.dense_head[dense_index(m, state)];
}

// Calls on_word(id) for every word that ends at `state`.
template <class OnWord>
void report_state(const WordMatcher& m, std::uint32_t state, OnWord& on_word) {
  const OwnEntry* owned = m.owned.data();
  for (std::uint32_t k = first_output(m, state); k != NO_INDEX; k = owned[k].next) {
    const std::uint32_t word = owned[k].word;
    if ((word & REPORTS) == 0) [[likely]] {
      on_word(word);
    } else {
      const std::uint32_t* ids = m.repeated.data() + (word & ~REPORTS);
      for (; (*ids & REPORTS) == 0; ++ids) on_word(*ids);
      on_word(*ids & ~REPORTS);
    }
  }
}

// Goes on from `next`, a dense entry at or above dense_end, until a dense
// state is reached or the piece ends at `end`; reports on the way and
// returns that state.
template <class OnWord>
[[gnu::noinline]] std::uint32_t leave_dense(const WordMatcher& m, std::uint32_t next,
                                            const unsigned char*& at, const unsigned char* end,
                                            OnWord& on_word) {
  for (;;) {
    const std::uint32_t state = next & ~REPORTS;
    if ((next & REPORTS) != 0) report_state(m, state, on_word);
    if (state < m.dense_end || at == end) return state;
    next = step_state(m, state, m.byte_class[*at++]);
  }
}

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

}  // namespace locatrix
