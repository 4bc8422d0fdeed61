// The phases of build_matcher and what they share, internal to the
// matcher: the shape of a build, the trie of the sorted words cut into
// ranges of words, and the build that fills the matcher's arrays.
// word_matcher.cpp drives the phases and bounds what they allocate;
// matcher_trie.cpp counts the trie's levels, lays it out and adds the
// outputs; matcher_links.cpp makes the failure links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/match/matcher_builder.h"
#include "index/match/matcher_layout.h"
#include "index/match/word_sort.h"

namespace locatrix {

// The shape of a build, known from the builder alone and its states: the
// byte classes, and the states in dense rows and the compact ones.
struct BuildShape {
  std::size_t classes;
  std::size_t dense_states;
  std::size_t compact_states;
};

// The shape of the build of `builder` when its words make `states` states.
BuildShape shape_of(const MatcherBuilder& builder, std::size_t states);

// How the layout cuts the sorted words: into `ranges` ranges of about the
// same number of words, laid out by `team` threads. Each range has a row
// of `depths` entries, and there are no more ranges than the words fill
// rows, so that the rows take at most an entry per word.
struct LayoutRanges {
  std::size_t team = 1;
  std::size_t ranges = 1;
  std::size_t depths = 2;  // of a row: the root's, the longest word's and one more
};

// The cut of `words` sorted words, the longest `longest` bytes, for up to
// `build_threads` threads.
LayoutRanges ranges_of(std::size_t words, std::size_t longest, std::size_t build_threads);

// The trie of the sorted words, numbered breadth first: the states of
// depth d are numbered from level[d] on, in the order of their paths, so
// that one pass over the sorted words in order numbers them all. In that
// pass the state of depth d on the current word's path is always the last
// one numbered at depth d, and a state's children start at the next state
// that depth d + 1 numbers. The pass is cut into ranges of words: row r
// of `start` holds the first state that range r numbers at each depth, the
// counts of the ranges before summed (row `ranges` holds the ends), so
// that the ranges can be laid out side by side.
struct Trie {
  const SortedWords& sorted;
  LayoutRanges cut;
  std::vector<std::uint32_t> level;
  std::vector<std::uint32_t> start;         // (ranges + 1) rows of cut.depths
  std::vector<std::size_t> fresh_start;     // range r's first byte of sorted.fresh
  std::vector<std::size_t> repeated_start;  // ... and its first entry of m.repeated
  std::vector<std::uint32_t> next;          // a row per thread: the next state of each depth

  std::size_t first_word(std::size_t r) const { return sorted.order.size() * r / cut.ranges; }
  std::uint32_t* row(std::vector<std::uint32_t>& rows, std::size_t r) const {
    return rows.data() + r * cut.depths;
  }
};

// What the level counts give: the states, the distinct words (one output
// entry each) and the entries of WordMatcher::repeated.
struct LevelCounts {
  std::uint32_t states = 1;
  std::size_t distinct = 0;
  std::size_t repeated = 0;
};

// Level counts: the states each range makes at each depth, turned into
// the first state of each depth in trie.level and of each range and depth
// in trie.start; the first fresh byte and repeated entry of each range.
LevelCounts count_levels(Trie& trie);

// The build after the level counts: the matcher being filled, the trie,
// the working arrays of the dense states (first child, label, failure
// state value), which the matcher does not keep, and the state where each
// sorted word ends, which the layout finds for the outputs.
struct MatcherBuild {
  WordMatcher& m;
  Trie& trie;
  const std::array<std::uint8_t, 256>& word_class;
  std::uint32_t states = 0;
  std::uint32_t dense_states = 0;
  std::uint32_t compact_states = 0;
  MatcherArray<std::uint32_t> dense_first;
  MatcherArray<std::uint8_t> dense_label;
  std::vector<std::uint32_t> dense_fail;
  MatcherArray<std::uint32_t> word_end;  // per sorted word

  std::uint32_t value_of(std::uint32_t state) const {
    return state < dense_states ? state * m.classes : m.dense_end + (state - dense_states);
  }
  // The output entry of a state where words end, once numbered.
  std::uint32_t entry_of(std::uint32_t state) const {
    return state < dense_states ? m.dense_head[state] : own_entry(m, state - dense_states);
  }
};

// The matcher's arrays for the shape of `b.states` states and the counts,
// unwritten but for the dense heads (none yet).
void allocate_states(const MatcherBuilder& builder, const LevelCounts& counts, MatcherBuild& b);

// Lays out the trie and adds the outputs, the ranges side by side: the
// dense rows and owner bits cleared by parts, the ranges laid out, the
// layout finished by one thread, the outputs added range by range.
void lay_out_trie(MatcherBuild& b, const LevelCounts& counts);

// Failure links breadth first, depth by depth, with up to `build_threads`
// threads: the links of a depth's children depend only on the states
// above. A step is a depth with many parents, cut into a few parts per
// thread, or a run of depths with few, one part. The members take the
// parts in order, one at a time, and start a part once every part of the
// steps before is done: none waits for a member that holds no part, as a
// barrier would.
void link_failures(MatcherBuild& b, std::size_t build_threads);

}  // namespace locatrix
