// The compiled matcher's layout, internal to the matcher: its states,
// rows and output entries, and the steps scan_piece is made of. Callers go
// through word_matcher.h; build_matcher's files and the tests that look at
// the arrays include this one.
//
// The states are numbered breadth first. The first states, up to
// MatcherBuilder::dense_limit bytes of rows, are dense: a row holds, per
// byte class, the state reached with every failure already resolved, so
// that a step is one load. The deeper states are compact: their children
// are consecutive states with labels in ascending order, and a byte no
// child takes follows the failure link. A state that ends a word, or whose
// path has a word as a suffix, reports.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/match/matcher_builder.h"
#include "sys/unset_vector.h"

namespace locatrix {

// A compact state: its children are the compact states first_child up to
// the next state's first_child; a byte none of them takes leads on from
// the state value in `fail`, which has REPORTS set when this state reports.
struct CompactState {
  std::uint32_t first_child;
  std::uint32_t fail;
};

// Set in a dense entry whose target state reports, and in the `fail` of a
// compact state that reports.
inline constexpr std::uint32_t REPORTS = 1u << 31;

// Bit k of `owns` is set when words end at compact state 32 * block + k;
// own_rank is the number of states with words before the block's first.
struct OwnBlock {
  std::uint32_t own_rank;
  std::uint32_t owns;
};

// The words ending at one state: the id in `word`, or, with REPORTS set in
// it, the ids in `repeated` from word & ~REPORTS up to the first one with
// REPORTS set (a word added more than once); then those of entry `next`,
// the longest proper suffix of the state's path where words end, or none
// when next is NO_INDEX.
struct OwnEntry {
  std::uint32_t word;
  std::uint32_t next;
};

// The matcher's large arrays: sized unwritten, then written by parts on
// the build threads.
template <class T>
using MatcherArray = UnsetVector<T>;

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
  MatcherArray<std::uint32_t> dense = MatcherArray<std::uint32_t>(1, 0);
  std::vector<std::uint32_t> dense_head = std::vector<std::uint32_t>(1, NO_INDEX);
  MatcherArray<CompactState> compact;  // one more than the compact states
  MatcherArray<std::uint8_t> label;    // class of the edge into compact state i
  MatcherArray<OwnBlock> blocks;
  MatcherArray<OwnEntry> owned;
  MatcherArray<std::uint32_t> repeated;
};

// The value of the state reached from `state` by a byte of class `c`, with
// REPORTS when that state reports.
inline std::uint32_t step_state(const WordMatcher& m, std::uint32_t state, std::uint32_t c) {
  const std::uint32_t dense_end = m.dense_end;
  const CompactState* compact = m.compact.data();
  const std::uint8_t* label = m.label.data();
  while (state >= dense_end) {
    if (c == 0) return 0;  // a byte of no word
    const std::uint32_t i = state - dense_end;
    const std::uint32_t first = compact[i].first_child;
    // Most deep states have one child: its entry is fetched while its
    // label is compared, not after.
    __builtin_prefetch(compact + first);
    const std::uint32_t end = compact[i + 1].first_child;
    for (std::uint32_t j = first; j < end; ++j) {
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
//
// Out of line so that the loop of scan_piece is the dense step alone,
// a load and a compare per byte, without the compact walk and the report
// calls beside it. No timing came with that choice; timed since (the
// benchmark's 4.3 MB runs with 102,485 words and 1,000,000
// phrases, one thread and all, index on /dev/null), inlining it is within
// the noise of a whole run, and a scan of the pieces alone is about a
// tenth faster inlined: worth a quiet bench/run before it changes.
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

}  // namespace locatrix
