#include "index/word_matcher.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "index/thread_team.h"

namespace locatrix {
namespace {

// How many words ahead the passes of build_matcher fetch word bytes.
constexpr std::size_t PREFETCH_DISTANCE = 32;

// The least work for each thread of a build: words to sort, states to link.
constexpr std::size_t SORT_WORDS_PER_THREAD = std::size_t{1} << 14;
constexpr std::size_t LINK_STATES_PER_THREAD = std::size_t{1} << 16;
// The least parents of one depth that the threads share out.
constexpr std::size_t LINK_SHARED_PARENTS = 4096;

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
// longest word, the working arrays included; `buckets`: what sorting holds
// besides the keys and the order.
std::size_t bytes_of(const Shape& s, std::size_t words, std::size_t longest, std::size_t buckets) {
  std::size_t bytes = s.dense_states * (s.classes + 1) * sizeof(std::uint32_t);  // rows, heads
  if (s.compact_states > 0) {
    bytes += (s.compact_states + 1) * sizeof(CompactState) + s.compact_states +
             (s.compact_states / 32 + 1) * sizeof(OwnBlock);
  }
  bytes += words * (sizeof(OwnEntry) + sizeof(std::uint32_t));  // owned, repeated
  bytes += words * sizeof(std::uint32_t);                       // order
  // the sorted words: prefixes, lengths and a fresh byte per state
  bytes += words * 2 * sizeof(std::uint32_t) + s.dense_states + s.compact_states;
  // Sorting holds the keys and the order alone.
  bytes = std::max(bytes, words * (sizeof(SortKey) + sizeof(std::uint32_t)) + buckets);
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
  // The earlier words are far apart in the arena: their slots are read and
  // their bytes fetched all at once before any is compared.
  std::array<std::uint32_t*, RECENT_LENGTHS.size()> slots{};
  std::array<std::uint32_t, RECENT_LENGTHS.size()> earlier{};
  std::size_t tables = 0;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  std::size_t length = 0;
  for (; tables < RECENT_LENGTHS.size() && RECENT_LENGTHS[tables] <= word.size(); ++tables) {
    for (; length < RECENT_LENGTHS[tables]; ++length) {
      hash = (hash ^ static_cast<unsigned char>(word[length])) * 16777619u;
    }
    slots[tables] = &builder.recent[tables * RECENT_SLOTS + (hash >> 16)];
    earlier[tables] = *slots[tables];
    // A slot of a word taken back names this id or a later one.
    if (earlier[tables] < id) __builtin_prefetch(builder.ends.data() + earlier[tables]);
  }
  for (std::size_t t = 0; t < tables; ++t) {
    if (earlier[t] < id) __builtin_prefetch(builder.bytes.data() + word_begin(builder, earlier[t]));
  }
  for (std::size_t t = 0; t < tables; ++t) {
    if (earlier[t] < id && (t == 0 || earlier[t] != earlier[t - 1])) {
      known = std::max(known, common_prefix(word_text(builder, earlier[t]), word));
    }
    *slots[t] = id;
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

// Threads that sort the words and read them in order, and the bytes of
// the sort's bucket tables (the team itself is counted once, by
// built_size_bound).
std::size_t sort_threads(const MatcherBuilder& builder) {
  return std::clamp<std::size_t>(word_count(builder) / SORT_WORDS_PER_THREAD, 1,
                                 std::max<std::size_t>(1, builder.build_threads));
}

std::size_t sort_bucket_bytes(const MatcherBuilder& builder) {
  if (sort_threads(builder) <= 1) return 0;
  const std::size_t classes = std::size_t{builder.distinct_bytes} + 1;
  return 2 * classes * classes * sizeof(std::uint32_t);
}

// The word ids in byte order of the words, equal words in id order. The
// keys keep most comparisons out of the arena. With several threads the
// keys are first cut, in place, into buckets by the classes of their first
// two bytes (`word_class`, in byte order, 0 for the zero padding), and the
// threads sort the buckets.
std::vector<std::uint32_t> sorted_words(const MatcherBuilder& builder,
                                        const std::array<std::uint8_t, 256>& word_class) {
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
  auto less = [&](const SortKey& a, const SortKey& b) {
    if (a.key != b.key) return a.key < b.key;
    const std::string_view x = word_text(builder, a.id);
    const std::string_view y = word_text(builder, b.id);
    const int c = x.size() <= SORT_KEY_BYTES || y.size() <= SORT_KEY_BYTES
                      ? static_cast<int>(x.size()) - static_cast<int>(y.size())
                      : x.substr(SORT_KEY_BYTES).compare(y.substr(SORT_KEY_BYTES));
    return c < 0 || (c == 0 && a.id < b.id);
  };
  const std::size_t threads = sort_threads(builder);
  if (threads <= 1) {
    std::sort(keys.begin(), keys.end(), less);
  } else {
    const std::size_t classes = std::size_t{builder.distinct_bytes} + 1;
    auto bucket_of = [&](const SortKey& k) {
      return std::size_t{word_class[k.key >> 56]} * classes + word_class[(k.key >> 48) & 0xff];
    };
    const std::size_t buckets = classes * classes;
    std::vector<std::uint32_t> head(buckets, 0);  // the next key to place
    std::vector<std::uint32_t> end(buckets, 0);
    for (const SortKey& k : keys) ++end[bucket_of(k)];
    std::uint32_t before = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      head[b] = before;
      before += end[b];
      end[b] = before;
    }
    for (std::size_t b = 0; b < buckets; ++b) {
      while (head[b] < end[b]) {
        SortKey k = keys[head[b]];
        for (std::size_t t = bucket_of(k); t != b; t = bucket_of(k)) std::swap(k, keys[head[t]++]);
        keys[head[b]++] = k;
      }
    }
    std::atomic<std::size_t> next_bucket{0};
    auto sort_buckets = [&](const TeamMember&) {
      for (std::size_t b = next_bucket++; b < buckets; b = next_bucket++) {
        std::sort(keys.begin() + (b == 0 ? 0 : end[b - 1]), keys.begin() + end[b], less);
      }
    };
    run_team(threads, sort_buckets);
  }
  std::vector<std::uint32_t> order(words);
  for (std::uint32_t j = 0; j < words; ++j) order[j] = keys[j].id;
  return order;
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

// The sorted words as the passes over the trie read them, in order and
// without going back to the arena: per word in sorted order its length and
// the length of its common prefix with the word before, and the bytes after
// those prefixes, word after word, one per state below the root.
struct SortedWords {
  std::vector<std::uint32_t> shared;
  std::vector<std::uint32_t> length;
  std::vector<unsigned char> fresh;
};

// Parts of the sorted words that the threads take one at a time, and the
// bytes the building of a SortedWords holds besides its result and team.
std::size_t sorted_parts(const MatcherBuilder& builder) {
  return std::max<std::size_t>(1, builder.build_threads) * 4;
}

std::size_t sorted_parts_bytes(const MatcherBuilder& builder) {
  return (sorted_parts(builder) + 1) * sizeof(std::size_t);
}

// Reads the words of `order` from the arena into a SortedWords, with the
// threads that sort them, each taking parts of the order: one pass
// measures the parts, so that the next knows where each part's fresh bytes
// go.
SortedWords read_sorted(const MatcherBuilder& builder, const std::vector<std::uint32_t>& order) {
  SortedWords sorted;
  const std::size_t words = order.size();
  sorted.shared.resize(words);
  sorted.length.resize(words);
  const std::size_t parts = sorted_parts(builder);
  std::vector<std::size_t> fresh_at(parts + 1, 0);
  auto part_begin = [&](std::size_t p) { return words * p / parts; };
  // Each part: the prefixes and lengths, then the count of its fresh bytes.
  auto measure = [&](const TeamMember& member) {
    for (std::size_t p = member.index; p < parts; p += member.size) {
      std::string_view before =
          part_begin(p) == 0 ? std::string_view{} : word_text(builder, order[part_begin(p) - 1]);
      std::size_t fresh = 0;
      for (std::size_t j = part_begin(p); j < part_begin(p + 1); ++j) {
        prefetch_ahead(builder, order, j);
        const std::string_view w = word_text(builder, order[j]);
        const std::size_t shared = common_prefix(before, w);
        sorted.shared[j] = static_cast<std::uint32_t>(shared);
        sorted.length[j] = static_cast<std::uint32_t>(w.size());
        fresh += w.size() - shared;
        before = w;
      }
      fresh_at[p + 1] = fresh;
    }
  };
  const std::size_t team = sort_threads(builder);
  run_team(team, measure);
  for (std::size_t p = 0; p < parts; ++p) fresh_at[p + 1] += fresh_at[p];
  sorted.fresh.resize(fresh_at[parts]);
  auto copy_fresh = [&](const TeamMember& member) {
    for (std::size_t p = member.index; p < parts; p += member.size) {
      unsigned char* out = sorted.fresh.data() + fresh_at[p];
      for (std::size_t j = part_begin(p); j < part_begin(p + 1); ++j) {
        prefetch_ahead(builder, order, j);
        const std::string_view w = word_text(builder, order[j]);
        out = std::copy(w.begin() + sorted.shared[j], w.end(), out);
      }
    }
  };
  run_team(team, copy_fresh);
  return sorted;
}

// The trie of the sorted words, numbered breadth first: the states of
// depth d are numbered from level[d] on, in the order of their paths, so
// that one pass over the sorted words in order numbers them all.
struct TrieWalk {
  const SortedWords& sorted;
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
    const unsigned char* fresh = sorted.fresh.data();
    for (std::size_t j = 0; j < order.size(); ++j) {
      const std::uint32_t length = sorted.length[j];
      for (std::size_t d = sorted.shared[j] + 1; d <= length; ++d) {
        path[d] = next[d]++;
        on_state(path[d - 1], path[d], *fresh++);
      }
      on_word(path[length], order[j]);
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
         bytes_of(shape_of(builder, builder.state_bound), word_count(builder), builder.longest,
                  sort_bucket_bytes(builder)) +
         sorted_parts_bytes(builder) + team_bytes(builder.build_threads);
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

  const std::vector<std::uint32_t> order = sorted_words(builder, word_class);
  const SortedWords sorted = read_sorted(builder, order);

  // States per depth, then the first state of each depth.
  TrieWalk trie{sorted, order, std::vector<std::uint32_t>(builder.longest + 2, 0), {}, {}};
  std::size_t distinct = 0;
  std::size_t repeated = 0;  // entries of m.repeated
  {
    bool in_run = false;  // the word before repeats the one before it
    for (std::uint32_t j = 0; j < words; ++j) {
      const std::uint32_t length = sorted.length[j];
      for (std::size_t d = sorted.shared[j] + 1; d <= length; ++d) ++trie.level[d];
      const bool repeats = j > 0 && sorted.shared[j] == length && sorted.length[j - 1] == length;
      distinct += repeats ? 0 : 1;
      repeated += repeats ? (in_run ? 1 : 2) : 0;
      in_run = repeats;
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
  trie.walk(
      [](std::uint32_t, std::uint32_t, unsigned char) {},
      [&](std::uint32_t state, std::uint32_t id) {
        add_own_word(
            m, state < dense_states ? m.dense_head[state] : own_entry(m, state - dense_states), id);
      });

  // Failure links breadth first, depth by depth: the links of a depth's
  // children depend only on the states above, so the threads share out
  // each depth and meet before the next. A dense row starts as a copy of
  // its failure state's.
  std::vector<std::uint32_t> dense_fail(dense_states, 0);
  auto link_children = [&](std::uint32_t parent) {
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
      const bool owns = dense ? m.dense_head[state] != NO_INDEX : owns_words(m, i);
      // The walk of first_output is as long as the word that ends here, or
      // one step for a dense state.
      const bool fail_reports = fail < m.dense_end
                                    ? m.dense_head[dense_index(m, fail)] != NO_INDEX
                                    : (m.compact[fail - m.dense_end].fail & REPORTS) != 0;
      if (owns) {
        m.owned[dense ? m.dense_head[state] : own_entry(m, i)].next = first_output(m, fail);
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
  };
  // A step is a depth with many parents, shared out, or a run of depths
  // with few, which the first member takes alone; the members meet after
  // each step.
  auto link_depths = [&](const TeamMember& member) {
    const std::size_t depths = trie.level.size() - 1;
    auto shared = [&](std::size_t d) {
      return member.size > 1 && trie.level[d + 1] - trie.level[d] >= LINK_SHARED_PARENTS;
    };
    for (std::size_t d = 0; d < depths;) {
      const std::uint32_t first = trie.level[d];
      std::size_t end = d + 1;
      if (shared(d)) {
        const Share share = share_of(trie.level[end] - first, member);
        for (std::size_t k = share.begin; k < share.end; ++k) {
          link_children(first + static_cast<std::uint32_t>(k));
        }
      } else {
        while (end < depths && !shared(end)) ++end;
        if (member.index == 0) {
          for (std::uint32_t parent = first; parent < trie.level[end]; ++parent) {
            link_children(parent);
          }
        }
      }
      wait_for_team(member);
      d = end;
    }
  };
  run_team(std::clamp<std::size_t>(states / LINK_STATES_PER_THREAD, 1,
                                   std::max<std::size_t>(1, builder.build_threads)),
           link_depths);
  return m;
}

std::size_t matcher_bytes(const WordMatcher& m) {
  return sizeof m + (m.dense.capacity() + m.dense_head.capacity()) * sizeof(std::uint32_t) +
         m.compact.capacity() * sizeof(CompactState) + m.label.capacity() +
         m.blocks.capacity() * sizeof(OwnBlock) + m.owned.capacity() * sizeof(OwnEntry) +
         m.repeated.capacity() * sizeof(std::uint32_t);
}

}  // namespace locatrix
