#include "index/word_matcher.h"

#include <algorithm>
#include <cassert>

namespace locatrix {
namespace {

// How many words ahead the passes of build_matcher fetch word bytes.
constexpr std::size_t PREFETCH_DISTANCE = 32;

// A word's first SORT_KEY_BYTES bytes, big-endian, zero-padded (no word
// holds a zero byte, so the keys order as the words do), and its id.
constexpr std::size_t SORT_KEY_BYTES = 8;
struct SortKey {
  std::uint64_t key;
  std::uint32_t id;
};

std::size_t word_begin(const MatcherBuilder& builder, std::uint32_t id) {
  return id == 0 ? 0 : builder.ends[id - 1];
}

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// The shape of a build, known from the builder alone: what build_matcher
// allocates for `states` states.
struct Shape {
  std::size_t classes;
  std::size_t dense_states;
  std::size_t compact_states;
};

Shape shape_of(const MatcherBuilder& builder, std::size_t states) {
  Shape s{};
  s.classes = std::size_t{builder.distinct_bytes} + 1;
  const std::size_t row_bytes = (s.classes + 1) * sizeof(std::uint32_t);
  s.dense_states = std::min(states, std::max<std::size_t>(1, builder.dense_limit / row_bytes));
  s.compact_states = states - s.dense_states;
  return s;
}

// Bytes that build_matcher allocates for a shape, `words` words and the
// longest word, the working arrays included.
std::size_t bytes_of(const Shape& s, std::size_t words, std::size_t longest) {
  std::size_t bytes = s.dense_states * (s.classes + 1) * sizeof(std::uint32_t);  // rows, heads
  if (s.compact_states > 0) {
    bytes += (s.compact_states + 1) * sizeof(CompactState) + s.compact_states +
             (s.compact_states / 32 + 1) * sizeof(OwnBlock);
  }
  bytes += words * (sizeof(OwnEntry) + sizeof(std::uint32_t));  // owned, repeated
  bytes += words * sizeof(std::uint32_t);                       // order
  // Sorting holds the keys and the order alone.
  bytes = std::max(bytes, words * (sizeof(SortKey) + sizeof(std::uint32_t)));
  bytes += 3 * (longest + 2) * sizeof(std::uint32_t);  // levels, next ids, path
  // first children, labels and failure links of the dense states
  bytes += (s.dense_states + 1) * sizeof(std::uint32_t) + s.dense_states +
           s.dense_states * sizeof(std::uint32_t);
  return bytes + 2 * sizeof(std::uint32_t);  // the root of an empty matcher, replaced
}

// The longest common prefix of `word` with the earlier words that
// builder.recent names for its prefixes, or `known` if longer; names the
// next word (`word`, not added yet) in place of those.
std::size_t longest_known_prefix(MatcherBuilder& builder, std::string_view word,
                                 std::size_t known) {
  const auto id = static_cast<std::uint32_t>(builder.ends.size());
  if (id == builder.recent_from) {
    builder.recent.assign(RECENT_LENGTHS.size() * RECENT_SLOTS, NO_INDEX);
  }
  if (builder.recent.empty()) return known;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  std::size_t length = 0;
  for (std::size_t t = 0; t < RECENT_LENGTHS.size() && RECENT_LENGTHS[t] <= word.size(); ++t) {
    for (; length < RECENT_LENGTHS[t]; ++length) {
      hash = (hash ^ static_cast<unsigned char>(word[length])) * 16777619u;
    }
    std::uint32_t& slot = builder.recent[t * RECENT_SLOTS + (hash >> 16)];
    // A slot of a word taken back names this id or a later one.
    if (slot < id) known = std::max(known, common_prefix(word_text(builder, slot), word));
    slot = id;
  }
  return known;
}

// Passes over the words in sorted order read the arena at random: fetches
// the end of the word 2 * PREFETCH_DISTANCE entries after `j` of `order`,
// and the start of the one PREFETCH_DISTANCE entries after.
void prefetch_ahead(const MatcherBuilder& builder, const std::vector<std::uint32_t>& order,
                    std::size_t j) {
  if (j + 2 * PREFETCH_DISTANCE < order.size()) {
    __builtin_prefetch(builder.ends.data() + order[j + 2 * PREFETCH_DISTANCE]);
  }
  if (j + PREFETCH_DISTANCE < order.size()) {
    __builtin_prefetch(builder.bytes.data() + word_begin(builder, order[j + PREFETCH_DISTANCE]));
  }
}

// The word ids in byte order of the words, equal words in id order. The
// keys keep most comparisons out of the arena.
std::vector<std::uint32_t> sorted_words(const MatcherBuilder& builder) {
  const auto words = static_cast<std::uint32_t>(word_count(builder));
  std::vector<SortKey> keys(words);
  for (std::uint32_t id = 0; id < words; ++id) {
    const std::string_view w = word_text(builder, id);
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < SORT_KEY_BYTES; ++k) {
      key = key << 8 | (k < w.size() ? static_cast<unsigned char>(w[k]) : 0u);
    }
    keys[id] = {key, id};
  }
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.key != b.key) return a.key < b.key;
    const std::string_view x = word_text(builder, a.id);
    const std::string_view y = word_text(builder, b.id);
    const int c = x.size() <= SORT_KEY_BYTES || y.size() <= SORT_KEY_BYTES
                      ? static_cast<int>(x.size()) - static_cast<int>(y.size())
                      : x.substr(SORT_KEY_BYTES).compare(y.substr(SORT_KEY_BYTES));
    return c < 0 || (c == 0 && a.id < b.id);
  });
  std::vector<std::uint32_t> order(words);
  for (std::uint32_t j = 0; j < words; ++j) order[j] = keys[j].id;
  return order;
}

// The output entry of compact state i, where words end.
std::uint32_t first_output_of_owner(const WordMatcher& m, std::uint32_t i) {
  const OwnBlock& block = m.blocks[i >> 5];
  return block.own_rank +
         static_cast<std::uint32_t>(std::popcount(block.owns & ((1u << (i & 31)) - 1)));
}

// Adds word `id` to output entry `k`; the words of one entry come one
// after the other.
void add_own_word(WordMatcher& m, std::uint32_t k, std::uint32_t id) {
  std::uint32_t& word = m.owned[k].word;
  if (word == NO_INDEX) {
    word = id;
    return;
  }
  if ((word & REPORTS) == 0) {
    const auto at = static_cast<std::uint32_t>(m.repeated.size());
    m.repeated.push_back(word);
    word = at | REPORTS;
  } else {
    m.repeated.back() &= ~REPORTS;
  }
  m.repeated.push_back(id | REPORTS);
}

// The trie of the sorted words, numbered breadth first: the states of
// depth d are numbered from level[d] on, in the order of their paths, so
// that one pass over the sorted words in order numbers them all.
struct TrieWalk {
  const MatcherBuilder& builder;
  const std::vector<std::uint32_t>& order;
  std::vector<std::uint32_t> level;
  std::vector<std::uint32_t> next;  // next state of each depth
  std::vector<std::uint32_t> path;  // path[d]: the state of depth d on the current word

  // Calls on_state(parent, state, byte) for every state, parents first,
  // and on_word(state, id) for every word, at the state it ends at.
  template <class OnState, class OnWord>
  void walk(OnState&& on_state, OnWord&& on_word) {
    next = level;
    path.assign(level.size(), 0);
    std::string_view before;
    for (std::size_t j = 0; j < order.size(); ++j) {
      prefetch_ahead(builder, order, j);
      const std::string_view w = word_text(builder, order[j]);
      for (std::size_t d = common_prefix(before, w) + 1; d <= w.size(); ++d) {
        path[d] = next[d]++;
        on_state(path[d - 1], path[d], static_cast<unsigned char>(w[d - 1]));
      }
      on_word(path[w.size()], order[j]);
      before = w;
    }
  }
};

}  // namespace

std::uint32_t add_word(MatcherBuilder& builder, std::string_view word) {
  assert(!word.empty());
  assert(builder.bytes.size() + word.size() < REPORTS);
  const auto id = static_cast<std::uint32_t>(builder.ends.size());
  const std::string_view last = id == 0 ? std::string_view{} : word_text(builder, id - 1);
  builder.last_state_growth =
      word.size() - longest_known_prefix(builder, word, common_prefix(last, word));
  builder.state_bound += builder.last_state_growth;
  builder.distinct_before = builder.distinct_bytes;
  for (const char ch : word) {
    const auto byte = static_cast<unsigned char>(ch);
    assert(byte != 0);
    if (!builder.byte_used[byte]) {
      builder.byte_used[byte] = true;
      builder.last_new_bytes[builder.distinct_bytes - builder.distinct_before] = byte;
      ++builder.distinct_bytes;
    }
  }
  builder.longest_before = builder.longest;
  builder.longest = std::max(builder.longest, word.size());
  builder.bytes.insert(builder.bytes.end(), word.begin(), word.end());
  builder.ends.push_back(static_cast<std::uint32_t>(builder.bytes.size()));
  return id;
}

void remove_last_word(MatcherBuilder& builder) {
  assert(!builder.ends.empty());
  builder.ends.pop_back();
  builder.bytes.resize(builder.ends.empty() ? 0 : builder.ends.back());
  builder.state_bound -= builder.last_state_growth;
  builder.last_state_growth = 0;
  for (std::uint32_t i = 0; i < builder.distinct_bytes - builder.distinct_before; ++i) {
    builder.byte_used[builder.last_new_bytes[i]] = false;
  }
  builder.distinct_bytes = builder.distinct_before;
  builder.longest = builder.longest_before;
}

std::string_view word_text(const MatcherBuilder& builder, std::uint32_t id) {
  const std::size_t begin = word_begin(builder, id);
  return {builder.bytes.data() + begin, builder.ends[id] - begin};
}

std::size_t word_count(const MatcherBuilder& builder) { return builder.ends.size(); }

std::size_t builder_bytes(const MatcherBuilder& builder) {
  return sizeof builder + builder.bytes.capacity() +
         (builder.ends.capacity() + builder.recent.capacity()) * sizeof(std::uint32_t);
}

std::size_t built_size_bound(const MatcherBuilder& builder) {
  return sizeof(WordMatcher) +
         bytes_of(shape_of(builder, builder.state_bound), word_count(builder), builder.longest);
}

WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold) {
  const auto words = static_cast<std::uint32_t>(word_count(builder));
  WordMatcher m;

  // Classes in byte order, so that labels sorted by byte are sorted by class.
  std::array<std::uint8_t, 256> word_class{};
  std::uint32_t classes = 1;  // class 0: bytes of no word
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (builder.byte_used[byte]) word_class[byte] = static_cast<std::uint8_t>(classes++);
  }
  m.byte_class = word_class;
  if (fold == Fold::ascii) {
    for (std::size_t byte = 'A'; byte <= 'Z'; ++byte) {
      assert(!builder.byte_used[byte] && "words must be lowered under Fold::ascii");
      m.byte_class[byte] = word_class[byte + 0x20];
    }
  }

  const std::vector<std::uint32_t> order = sorted_words(builder);

  // States per depth, then the first state of each depth.
  TrieWalk trie{builder, order, std::vector<std::uint32_t>(builder.longest + 2, 0), {}, {}};
  std::size_t distinct = 0;
  std::size_t repeated = 0;  // entries of m.repeated
  {
    std::string_view before;
    bool in_run = false;  // the word before repeats the one before it
    for (std::uint32_t j = 0; j < words; ++j) {
      prefetch_ahead(builder, order, j);
      const std::string_view w = word_text(builder, order[j]);
      for (std::size_t d = common_prefix(before, w) + 1; d <= w.size(); ++d) ++trie.level[d];
      const bool repeats = j > 0 && before == w;
      distinct += repeats ? 0 : 1;
      repeated += repeats ? (in_run ? 1 : 2) : 0;
      in_run = repeats;
      before = w;
    }
  }
  std::uint32_t states = 1;
  for (std::size_t d = 1; d < trie.level.size(); ++d) {
    const std::uint32_t count = trie.level[d];
    trie.level[d] = states;
    states += count;
  }
  assert(states <= builder.state_bound);

  const Shape shape = shape_of(builder, states);
  const auto dense_states = static_cast<std::uint32_t>(shape.dense_states);
  const auto compact_states = static_cast<std::uint32_t>(shape.compact_states);
  m.classes = classes;
  assert(shape.dense_states * classes + shape.compact_states < REPORTS);
  m.dense_end = dense_states * classes;
  m.dense.assign(std::size_t{dense_states} * classes, 0);
  m.dense_head.assign(dense_states, NO_INDEX);
  if (compact_states > 0) {
    m.compact.assign(std::size_t{compact_states} + 1, CompactState{NO_INDEX, 0});
    m.compact.back().first_child = compact_states;
    m.label.assign(compact_states, 0);
    m.blocks.assign(compact_states / 32 + 1, OwnBlock{});
  }
  std::vector<std::uint32_t> dense_first(std::size_t{dense_states} + 1, NO_INDEX);
  std::vector<std::uint8_t> dense_label(dense_states, 0);
  auto value_of = [&](std::uint32_t state) {
    return state < dense_states ? state * classes : m.dense_end + (state - dense_states);
  };

  // The trie: first children, labels, and where words end (dense_head
  // marks those of the dense states for now).
  trie.walk(
      [&](std::uint32_t parent, std::uint32_t state, unsigned char byte) {
        if (parent < dense_states) {
          if (dense_first[parent] == NO_INDEX) dense_first[parent] = state;
        } else if (m.compact[parent - dense_states].first_child == NO_INDEX) {
          m.compact[parent - dense_states].first_child = state - dense_states;
        }
        if (state < dense_states) {
          dense_label[state] = word_class[byte];
        } else {
          m.label[state - dense_states] = word_class[byte];
        }
      },
      [&](std::uint32_t state, std::uint32_t) {
        if (state < dense_states) {
          m.dense_head[state] = 0;
        } else {
          const std::uint32_t i = state - dense_states;
          m.blocks[i >> 5].owns |= 1u << (i & 31);
        }
      });
  // A leaf's children start where the next state's do.
  for (std::uint32_t i = compact_states; i-- > 0;) {
    if (m.compact[i].first_child == NO_INDEX)
      m.compact[i].first_child = m.compact[i + 1].first_child;
  }
  dense_first[dense_states] = compact_states > 0 ? dense_states + m.compact[0].first_child : states;
  for (std::uint32_t s = dense_states; s-- > 0;) {
    if (dense_first[s] == NO_INDEX) dense_first[s] = dense_first[s + 1];
  }

  // Output entries in state order, and their words.
  std::uint32_t owners = 0;
  for (std::uint32_t& head : m.dense_head) {
    if (head != NO_INDEX) head = owners++;
  }
  for (OwnBlock& block : m.blocks) {
    block.own_rank = owners;
    owners += static_cast<std::uint32_t>(std::popcount(block.owns));
  }
  assert(owners == distinct);
  m.owned.assign(distinct, OwnEntry{NO_INDEX, NO_INDEX});
  m.repeated.reserve(repeated);
  trie.walk([](std::uint32_t, std::uint32_t, unsigned char) {},
            [&](std::uint32_t state, std::uint32_t id) {
              add_own_word(m,
                           state < dense_states ? m.dense_head[state]
                                                : first_output_of_owner(m, state - dense_states),
                           id);
            });

  // Failure links breadth first; a dense row starts as a copy of its
  // failure state's.
  std::vector<std::uint32_t> dense_fail(dense_states, 0);
  for (std::uint32_t parent = 0; parent < states; ++parent) {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint32_t parent_fail = 0;
    if (parent < dense_states) {
      first = dense_first[parent];
      end = dense_first[parent + 1];
      parent_fail = dense_fail[parent];
      if (parent != 0) {
        const std::uint32_t* from = m.dense.data() + parent_fail;
        std::copy(from, from + classes, m.dense.data() + std::size_t{parent} * classes);
      }
    } else {
      const std::uint32_t i = parent - dense_states;
      first = dense_states + m.compact[i].first_child;
      end = dense_states + m.compact[i + 1].first_child;
      parent_fail = m.compact[i].fail & ~REPORTS;
    }
    for (std::uint32_t state = first; state < end; ++state) {
      const bool dense = state < dense_states;
      const std::uint32_t i = state - dense_states;
      const std::uint32_t c = dense ? dense_label[state] : m.label[i];
      const std::uint32_t fail = parent == 0 ? 0 : step_state(m, parent_fail, c) & ~REPORTS;
      const bool owns =
          dense ? m.dense_head[state] != NO_INDEX : ((m.blocks[i >> 5].owns >> (i & 31)) & 1) != 0;
      // The walk of first_output is as long as the word that ends here, or
      // one step for a dense state.
      const bool fail_reports = fail < m.dense_end
                                    ? m.dense_head[dense_index(m, fail)] != NO_INDEX
                                    : (m.compact[fail - m.dense_end].fail & REPORTS) != 0;
      if (owns) {
        m.owned[dense ? m.dense_head[state] : first_output_of_owner(m, i)].next =
            first_output(m, fail);
      } else if (dense) {
        m.dense_head[state] = first_output(m, fail);
      }
      const bool reporting = owns || fail_reports;
      if (dense) {
        dense_fail[state] = fail;
      } else {
        m.compact[i].fail = fail | (reporting ? REPORTS : 0);
      }
      if (parent < dense_states) {
        m.dense[std::size_t{parent} * classes + c] = value_of(state) | (reporting ? REPORTS : 0);
      }
    }
  }
  return m;
}

std::size_t matcher_bytes(const WordMatcher& m) {
  return sizeof m + (m.dense.capacity() + m.dense_head.capacity()) * sizeof(std::uint32_t) +
         m.compact.capacity() * sizeof(CompactState) + m.label.capacity() +
         m.blocks.capacity() * sizeof(OwnBlock) + m.owned.capacity() * sizeof(OwnEntry) +
         m.repeated.capacity() * sizeof(std::uint32_t);
}

}  // namespace locatrix
