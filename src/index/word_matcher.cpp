#include "index/word_matcher.h"

#include <algorithm>
#include <cassert>

namespace locatrix {
namespace {

// Marks, in the walk of build_matcher, the first word of a state's group;
// the low bits then name the state instead of holding a common prefix.
constexpr std::uint32_t GROUP_START = 1u << 31;

// How many words ahead the walk of build_matcher fetches word bytes.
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

// Bytes that build_matcher allocates for a shape and `words` words, the
// working arrays (sort order, group tags, failure links of dense states)
// included.
std::size_t bytes_of(const Shape& s, std::size_t words) {
  std::size_t bytes = s.dense_states * (s.classes + 1) * sizeof(std::uint32_t);  // rows, heads
  if (s.compact_states > 0) {
    bytes += (s.compact_states + 1) * sizeof(CompactState) + s.compact_states +
             (s.compact_states / 32 + 1) * sizeof(OwnBlock);
  }
  bytes += words * (sizeof(OwnEntry) + sizeof(std::uint32_t));  // owned, repeated
  bytes += 2 * words * sizeof(std::uint32_t);                   // order, tag
  // Sorting holds the keys and the order alone.
  bytes = std::max(bytes, words * (sizeof(SortKey) + sizeof(std::uint32_t)));
  bytes += s.dense_states * sizeof(std::uint32_t);  // dense fail
  return bytes + 2 * sizeof(std::uint32_t);         // the root of an empty matcher, replaced
}

// Builds the automaton breadth first, level by level. The words, sorted,
// are walked once per level; those that end at the level drop out of the
// walk, so that the walks together read each word byte once. A walk entry
// is a word id and a tag: GROUP_START | state for the first word of a
// state's group, else the common prefix with the entry before.
struct Build {
  const MatcherBuilder& builder;
  WordMatcher& m;
  std::size_t dense_states = 0;
  std::uint32_t row = 0;  // dense row width
  std::vector<std::uint32_t> dense_fail;
  std::uint32_t own_states = 0;

  std::string_view text(std::uint32_t id) const { return word_text(builder, id); }

  std::uint32_t value_of(std::size_t state) const {
    return state < dense_states ? static_cast<std::uint32_t>(state * row)
                                : m.dense_end + static_cast<std::uint32_t>(state - dense_states);
  }

  std::uint32_t fail_of(std::size_t state) const {
    return state < dense_states ? dense_fail[state]
                                : m.compact[state - dense_states].fail & ~REPORTS;
  }

  bool reports(std::uint32_t value) const {
    if (value < m.dense_end) return m.dense_head[dense_index(m, value)] != NO_INDEX;
    const std::uint32_t i = value - m.dense_end;
    return (m.compact[i].fail & REPORTS) != 0;
  }

  // Prepares `state` as a parent before its children are added: a dense row
  // starts as a copy of its failure state's, a compact state's children
  // start at the next state.
  void open_parent(std::size_t state, std::size_t next_state) {
    if (state < dense_states) {
      if (state == 0) return;
      std::uint32_t* r = m.dense.data() + state * row;
      const std::uint32_t* f = m.dense.data() + dense_fail[state];
      std::copy(f, f + row, r);
    } else {
      m.compact[state - dense_states].first_child =
          static_cast<std::uint32_t>(next_state - dense_states);
    }
  }

  // Adds `state`, the child of `parent` along class `c`; words end there
  // when `owns`.
  void add_state(std::size_t parent, std::size_t state, std::uint32_t c, bool owns) {
    const std::uint32_t fail = parent == 0 ? 0 : step_state(m, fail_of(parent), c) & ~REPORTS;
    std::uint32_t head = NO_INDEX;  // first output entry of the state
    if (owns) {
      head = own_states++;
      m.owned.push_back({NO_INDEX, first_output(m, fail)});
    } else if (reports(fail)) {
      // Only a dense state needs its head now; its failure state is dense.
      head = state < dense_states ? m.dense_head[dense_index(m, fail)] : 0;
    }
    const bool reporting = head != NO_INDEX;
    if (state < dense_states) {
      dense_fail.push_back(fail);
      m.dense_head[state] = head;
    } else {
      const std::size_t i = state - dense_states;
      m.compact[i].fail = fail | (reporting ? REPORTS : 0);
      m.label[i] = static_cast<std::uint8_t>(c);
      if ((i & 31) == 0) m.blocks[i >> 5].own_rank = own_states - (owns ? 1 : 0);
      m.blocks[i >> 5].owns |= (owns ? 1u : 0u) << (i & 31);
    }
    if (parent < dense_states) {
      m.dense[parent * row + c] = value_of(state) | (reporting ? REPORTS : 0);
    }
  }
};

// The longest common prefix of `word` with the earlier words that
// builder.recent names for its prefixes, or `known` if longer; names the
// next word (`word`, not added yet) in place of those.
std::size_t longest_known_prefix(MatcherBuilder& builder, std::string_view word,
                                 std::size_t known) {
  const auto id = static_cast<std::uint32_t>(builder.ends.size());
  if (id == RECENT_FROM) builder.recent.assign(RECENT_LENGTHS.size() * RECENT_SLOTS, NO_INDEX);
  if (builder.recent.empty()) return known;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  std::size_t length = 0;
  for (std::size_t t = 0; t < RECENT_LENGTHS.size() && RECENT_LENGTHS[t] <= word.size(); ++t) {
    for (; length < RECENT_LENGTHS[t]; ++length) {
      hash = (hash ^ static_cast<unsigned char>(word[length])) * 16777619u;
    }
    std::uint32_t& slot = builder.recent[t * RECENT_SLOTS + (hash >> 16)];
    if (slot != NO_INDEX) known = std::max(known, common_prefix(word_text(builder, slot), word));
    slot = id;
  }
  return known;
}

// Walks over words in sorted order read the arena at random: fetches the
// end of the word 2 * PREFETCH_DISTANCE entries after `j` of `order`, and
// byte `depth` of the one PREFETCH_DISTANCE entries after.
void prefetch_ahead(const MatcherBuilder& builder, const std::vector<std::uint32_t>& order,
                    std::size_t j, std::size_t count, std::size_t depth) {
  if (j + 2 * PREFETCH_DISTANCE < count) {
    __builtin_prefetch(builder.ends.data() + order[j + 2 * PREFETCH_DISTANCE]);
  }
  if (j + PREFETCH_DISTANCE < count) {
    __builtin_prefetch(builder.bytes.data() + word_begin(builder, order[j + PREFETCH_DISTANCE]) +
                       depth);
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

// Adds word `id` to the last output entry, which stands for the state
// being walked.
void add_own_word(WordMatcher& m, std::uint32_t id) {
  std::uint32_t& word = m.owned.back().word;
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

}  // namespace

std::uint32_t add_word(MatcherBuilder& builder, std::string_view word) {
  assert(!word.empty());
  assert(builder.bytes.size() + word.size() < GROUP_START);
  const auto id = static_cast<std::uint32_t>(builder.ends.size());
  const std::string_view last = id == 0 ? std::string_view{} : word_text(builder, id - 1);
  builder.state_bound +=
      word.size() - longest_known_prefix(builder, word, common_prefix(last, word));
  for (const char ch : word) {
    const auto byte = static_cast<unsigned char>(ch);
    assert(byte != 0);
    if (!builder.byte_used[byte]) {
      builder.byte_used[byte] = true;
      ++builder.distinct_bytes;
    }
  }
  builder.bytes.insert(builder.bytes.end(), word.begin(), word.end());
  builder.ends.push_back(static_cast<std::uint32_t>(builder.bytes.size()));
  return id;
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
         bytes_of(shape_of(builder, builder.state_bound), word_count(builder));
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

  std::vector<std::uint32_t> order = sorted_words(builder);
  std::vector<std::uint32_t> tag(words);
  std::size_t states = 1;
  std::size_t distinct = 0;
  std::size_t repeated = 0;  // entries of m.repeated
  bool in_run = false;       // the word before repeats the one before it
  for (std::uint32_t j = 0; j < words; ++j) {
    prefetch_ahead(builder, order, j, words, 0);
    const std::string_view w = word_text(builder, order[j]);
    const std::string_view before = j == 0 ? std::string_view{} : word_text(builder, order[j - 1]);
    const std::size_t prefix = common_prefix(before, w);
    tag[j] = j == 0 ? GROUP_START : static_cast<std::uint32_t>(prefix);
    states += w.size() - prefix;
    const bool repeats = j > 0 && before == w;
    distinct += repeats ? 0 : 1;
    repeated += repeats ? (in_run ? 1 : 2) : 0;
    in_run = repeats;
  }
  assert(states <= builder.state_bound);

  const Shape shape = shape_of(builder, states);
  m.classes = classes;
  Build b{builder, m, 0, 0, {}, 0};
  b.dense_states = shape.dense_states;
  b.row = classes;
  std::uint32_t odd = classes;
  m.class_shift = 0;
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++m.class_shift;
  }
  // odd is its own inverse modulo 8; each Newton step doubles the correct
  // low bits: 3, 6, 12, 24, 48 >= 32.
  m.odd_inverse = odd;
  for (int step = 0; step < 4; ++step) m.odd_inverse *= 2 - odd * m.odd_inverse;
  assert(shape.dense_states * b.row + shape.compact_states < REPORTS);
  m.dense_end = static_cast<std::uint32_t>(shape.dense_states * b.row);
  m.dense.assign(shape.dense_states * b.row, 0);
  m.dense_head.assign(shape.dense_states, NO_INDEX);
  if (shape.compact_states > 0) {
    m.compact.assign(shape.compact_states + 1, CompactState{});
    m.compact.back().first_child = static_cast<std::uint32_t>(shape.compact_states);
    m.label.assign(shape.compact_states, 0);
    m.blocks.assign(shape.compact_states / 32 + 1, OwnBlock{});
  }
  b.dense_fail.reserve(shape.dense_states);
  b.dense_fail.push_back(0);
  m.owned.reserve(distinct);
  m.repeated.reserve(repeated);

  std::size_t live = words;
  std::size_t level_end = 1;  // states of the current level end here
  std::size_t next_state = 1;
  std::size_t opened = 0;  // states before this one have been opened as parents
  for (std::uint32_t depth = 0; live > 0; ++depth) {
    std::size_t parent = 0;
    std::size_t state = 0;
    bool first_survivor = false;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < live; ++j) {
      prefetch_ahead(builder, order, j, live, depth);
      const std::uint32_t id = order[j];
      const std::uint32_t t = tag[j];
      const std::string_view w = b.text(id);
      bool new_state = t == depth;
      if ((t & GROUP_START) != 0) {
        parent = t & ~GROUP_START;
        while (opened <= parent) b.open_parent(opened++, next_state);
        new_state = true;
      }
      if (new_state) {
        state = next_state++;
        b.add_state(parent, state, word_class[static_cast<unsigned char>(w[depth])],
                    w.size() == depth + 1);
        first_survivor = true;
      }
      if (w.size() == depth + 1) {
        add_own_word(m, id);
      } else {
        order[kept] = id;
        tag[kept] = first_survivor ? GROUP_START | static_cast<std::uint32_t>(state) : t;
        first_survivor = false;
        ++kept;
      }
    }
    while (opened < level_end) b.open_parent(opened++, next_state);
    live = kept;
    level_end = next_state;
  }
  while (opened < level_end) b.open_parent(opened++, next_state);
  assert(next_state == states);
  return m;
}

std::size_t matcher_bytes(const WordMatcher& m) {
  return sizeof m + (m.dense.capacity() + m.dense_head.capacity()) * sizeof(std::uint32_t) +
         m.compact.capacity() * sizeof(CompactState) + m.label.capacity() +
         m.blocks.capacity() * sizeof(OwnBlock) + m.owned.capacity() * sizeof(OwnEntry) +
         m.repeated.capacity() * sizeof(std::uint32_t);
}

}  // namespace locatrix
