// The multi-word matcher: finds, in one pass over a piece, every word of a
// set that occurs in it as a contiguous byte substring.
//
// Words are non-empty byte strings without zero bytes, pieces byte strings
// without zero bytes (the tool's are at most 254 bytes, but the matcher has
// no limit). Words are collected in a MatcherBuilder, which gives each distinct
// word a dense id, then compiled by build_matcher into a WordMatcher: a
// complete deterministic automaton (every failure transition resolved) over
// byte classes, with 32-bit transitions premultiplied by the row width so
// that a step is one load. States that end at least one word are numbered
// last, so that "something ends here" is a single comparison.
//
// Case: with Fold::none bytes compare exactly. With Fold::ascii the piece
// bytes 'A'-'Z' match the word bytes 'a'-'z'; no other byte is folded (0xC1
// never matches 0xE1). The words are expected lowered already: a word that
// holds a byte 'A'-'Z' never matches under Fold::ascii.
//
// Memory: the built matcher holds about 4 * states * classes bytes, where
// states is one more than the number of distinct word prefixes and classes
// is one more than the number of distinct word bytes. built_size_bound gives
// an upper bound of everything build_matcher allocates, so that the caller
// can stop adding words at a budget; the builder itself holds builder_bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace locatrix {

enum class Fold { none, ascii };  // ascii: piece bytes 'A'-'Z' match 'a'-'z'

// Stands for no word id, no trie node and no output entry.
inline constexpr std::uint32_t NO_INDEX = UINT32_MAX;

// A trie node of the builder: its children form a singly linked list.
struct TrieNode {
  std::uint32_t first_child = NO_INDEX;
  std::uint32_t next_sibling = NO_INDEX;
  std::uint32_t word = NO_INDEX;  // id of the word spelled by the path, if any
  unsigned char byte = 0;         // label of the edge from the parent
};

// The words added so far, as a trie rooted at nodes[0], and their bytes.
struct MatcherBuilder {
  std::vector<TrieNode> nodes = std::vector<TrieNode>(1);
  std::uint32_t words = 0;
  std::array<bool, 256> byte_used{};
  std::uint32_t distinct_bytes = 0;
  std::vector<char> text;               // the words' bytes, one after the other
  std::vector<std::uint32_t> text_end;  // end of word i in `text`
  // (node, id) of every word added again after its first id.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats;
  // How to take back the last word: the node count and the link it changed.
  std::size_t nodes_before_last = 1;
  std::uint32_t last_parent = NO_INDEX;
  std::uint32_t last_parent_child = NO_INDEX;
  std::array<bool, 256> byte_used_before_last{};
  std::uint32_t distinct_before_last = 0;
};

// Adds `word` (non-empty) and returns its id. Ids are dense from 0 in order
// of the calls; a word added twice gets two ids, and both are reported.
std::uint32_t add_word(MatcherBuilder& builder, std::string_view word);

// Takes back the word added last (there must be one).
void remove_last_word(MatcherBuilder& builder);

// The bytes of word `id` as added.
std::string_view word_text(const MatcherBuilder& builder, std::uint32_t id);

// The number of distinct words added.
std::size_t word_count(const MatcherBuilder& builder);

// Bytes the builder holds now.
std::size_t builder_bytes(const MatcherBuilder& builder);

// Upper bound, in bytes, of all that build_matcher allocates,
// the result and its working space together; constant time.
std::size_t built_size_bound(const MatcherBuilder& builder);

// Output information of a state that ends words: the word that ends exactly
// there (or NO_INDEX), and the index of the next output entry of a state that
// ends a shorter word which is a suffix of this state's path (or NO_INDEX).
struct OutputEntry {
  std::uint32_t word = NO_INDEX;
  std::uint32_t next = NO_INDEX;
};

// The compiled automaton. A state is named by the offset of its row in
// `next`; the root is 0. States at offsets >= output_start end words; the
// one at output_start + k * class_count owns outputs[k].
struct WordMatcher {
  std::array<std::uint8_t, 256> byte_class{};  // piece byte -> column
  std::uint32_t class_count = 1;
  std::uint32_t output_start = 1;
  // class_count == odd << class_shift; odd * odd_inverse == 1 (mod 2^32).
  std::uint32_t class_shift = 0;
  std::uint32_t odd_inverse = 1;
  std::vector<std::uint32_t> next = std::vector<std::uint32_t>(1);
  std::vector<OutputEntry> outputs;
};

// Compiles the builder's words. Requires built_size_bound(builder) to
// stay below 16 GiB, so that every offset fits in 32 bits.
WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold);

// Bytes the matcher holds, itself included.
std::size_t matcher_bytes(const WordMatcher& m);

// Calls on_word(id) once for every occurrence of a word in
// piece[0, length), an occurrence being a word with its end position, in
// order of end position. Reads only the piece and the matcher.
template <class OnWord>
void scan_piece(const WordMatcher& m, const unsigned char* piece, std::size_t length,
                OnWord&& on_word) {
  const std::uint32_t* next = m.next.data();
  const std::uint8_t* byte_class = m.byte_class.data();
  const std::uint32_t output_start = m.output_start;
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < length; ++i) {
    state = next[state + byte_class[piece[i]]];
    if (state >= output_start) [[unlikely]] {
      std::uint32_t k = ((state - output_start) >> m.class_shift) * m.odd_inverse;
      const OutputEntry* outputs = m.outputs.data();
      if (outputs[k].word != NO_INDEX) on_word(outputs[k].word);
      for (k = outputs[k].next; k != NO_INDEX; k = outputs[k].next) {
        on_word(outputs[k].word);
      }
    }
  }
}

}  // namespace locatrix
