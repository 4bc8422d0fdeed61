// The matcher's builder: the words of one matcher, back to back in one
// arena, and the facts about them that build_matcher and its size bound
// read.
//
// Words are non-empty byte strings without zero bytes. Each add_word call
// gives a new dense id; remove_last_word takes the last one back, so that a
// caller can stop at a memory budget. The builder keeps an upper bound of
// the trie states the words make (state_bound): one more than the sum, over
// the words, of their length less their longest common prefix with one of
// the earlier words it looks at.
//
// Why the recent-prefix table: only the word before is at hand, and words
// that come in text order (phrases, say) share little with the word before
// them, so that bound would count almost every byte as a new state and the
// caller would stop far short of its budget. Once there are RECENT_FROM
// words the builder also names, per hash of each word's first 8 bytes, the
// last word with that prefix, and takes the common prefix with it too
// (the benchmark's 1,000,000 phrases: a bound of 6.1 million states in
// place of 9.6 million, against 4.2 million made, and a built_size_bound
// of 89 MB in place of 124 MB; sorted words, as a dictionary, gain
// nothing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace locatrix {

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

namespace detail {

// What the last add_word changed, so that remove_last_word can take it
// back; only the builder's own functions read or write it.
struct LastWord {
  std::size_t longest_before = 0;
  std::uint32_t state_growth = 0;  // below 2^31, as the arena is
  std::uint32_t distinct_before = 0;
  std::array<unsigned char, 256> new_bytes{};  // the first distinct_bytes - distinct_before
};

}  // namespace detail

// The words added so far. The three settings come first: dense_limit and
// build_threads are read by build_matcher and built_size_bound, recent_from
// by add_word. The rest is written by add_word and remove_last_word alone.
struct MatcherBuilder {
  // Bytes of dense rows build_matcher may use; the root is dense whatever
  // the limit.
  std::size_t dense_limit = DENSE_TABLE_BYTES;
  // Threads build_matcher may use; it uses fewer for few words or states.
  std::size_t build_threads = 1;
  // The word count at which `recent` is made; SIZE_MAX never makes it (the
  // bound is then looser, the builder RECENT_BYTES smaller).
  std::size_t recent_from = RECENT_FROM;

  std::vector<char> bytes;          // every word's bytes, in order of addition
  std::vector<std::uint32_t> ends;  // ends[id]: end of word id in bytes
  // At least the number of trie states (see the top of this header).
  std::size_t state_bound = 1;
  std::size_t longest = 0;  // bytes of the longest word
  // Once there are recent_from words: per prefix length of RECENT_LENGTHS,
  // RECENT_SLOTS slots, each the id of the last word whose prefix of that
  // length hashed to it, or NO_INDEX.
  std::vector<std::uint32_t> recent;
  std::array<bool, 256> byte_used{};
  std::uint32_t distinct_bytes = 0;
  detail::LastWord last;
};

// Adds `word` (non-empty, no zero byte) and returns its id: ids are dense
// from 0 in call order, so a word added twice has two ids, both reported.
std::uint32_t add_word(MatcherBuilder& builder, std::string_view word);

// Takes back the word added last, as if it had never been added (there must
// be one); what the builder has allocated stays.
void remove_last_word(MatcherBuilder& builder);

// The bytes of word `id` as added.
std::string_view word_text(const MatcherBuilder& builder, std::uint32_t id);

// The offset of word `id` in builder.bytes.
inline std::size_t word_begin(const MatcherBuilder& builder, std::uint32_t id) {
  return id == 0 ? 0 : builder.ends[id - 1];
}

// The number of add_word calls.
std::size_t word_count(const MatcherBuilder& builder);

// Bytes the builder holds now; constant time.
std::size_t builder_bytes(const MatcherBuilder& builder);

// Fetching ahead for a caller that knows the next words before it adds
// them: add_word reads, for a word of RECENT_LENGTHS[0] bytes or more, a
// slot of `recent`, the end of the earlier word the slot names and that
// word's bytes, each a miss in a large batch. recent_slot gives the slot
// (NO_SLOT for a shorter word); prefetch_slot fetches it, prefetch_slot_word
// gives the word it names now (NO_INDEX for none) and fetches its end, and
// prefetch_word fetches that word's first bytes. None changes the builder.
inline constexpr std::size_t NO_SLOT = SIZE_MAX;
std::size_t recent_slot(std::string_view word);
void prefetch_slot(const MatcherBuilder& builder, std::size_t slot);
std::uint32_t prefetch_slot_word(const MatcherBuilder& builder, std::size_t slot);
void prefetch_word(const MatcherBuilder& builder, std::uint32_t id);

// The length of the longest common prefix of a and b.
std::size_t common_prefix(std::string_view a, std::string_view b);

}  // namespace locatrix
