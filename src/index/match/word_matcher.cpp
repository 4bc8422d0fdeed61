#include "index/match/word_matcher.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "index/match/word_sort.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// The least states for each thread that links them.
constexpr std::size_t LINK_STATES_PER_THREAD = std::size_t{1} << 16;
// The least parents of one depth that the threads share out, and the
// parts per thread such a depth is cut into.
constexpr std::size_t LINK_SHARED_PARENTS = 4096;
constexpr std::size_t LINK_PARTS_PER_THREAD = 4;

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
// longest word, the working arrays included; `sort_peak`: what sorting
// holds.
std::size_t bytes_of(const Shape& s, std::size_t words, std::size_t longest,
                     std::size_t sort_peak) {
  std::size_t bytes = s.dense_states * (s.classes + 1) * sizeof(std::uint32_t);  // rows, heads
  if (s.compact_states > 0) {
    bytes += (s.compact_states + 1) * sizeof(CompactState) + s.compact_states +
             (s.compact_states / 32 + 1) * sizeof(OwnBlock);
  }
  bytes += words * (sizeof(OwnEntry) + sizeof(std::uint32_t));  // owned, repeated
  bytes += words * sizeof(std::uint32_t);                       // order
  bytes += sorted_words_bytes(words, s.dense_states + s.compact_states);
  // Sorting holds the keys and the order alone.
  bytes = std::max(bytes, sort_peak);
  bytes += 3 * (longest + 2) * sizeof(std::uint32_t);  // levels, next ids, path
  // first children, labels and failure links of the dense states
  bytes += (s.dense_states + 1) * sizeof(std::uint32_t) + s.dense_states +
           s.dense_states * sizeof(std::uint32_t);
  return bytes + 2 * sizeof(std::uint32_t);  // the root of an empty matcher, replaced
}

// The trie of the sorted words, numbered breadth first: the states of
// depth d are numbered from level[d] on, in the order of their paths, so
// that one pass over the sorted words in order numbers them all.
struct TrieWalk {
  SortedWords& sorted;
  std::vector<std::uint32_t> level;
  std::vector<std::uint32_t> next;  // next state of each depth
  std::vector<std::uint32_t> path;  // path[d]: the state of depth d on the current word

  // Calls on_state(parent, state, byte) for every state, parents first,
  // and on_word(state, id) for every word, at the state it ends at. Leaves
  // in sorted.shared[j] the state that word j ends at, for later passes:
  // the walk reads each word's shared prefix once.
  template <class OnState, class OnWord>
  void walk(OnState&& on_state, OnWord&& on_word) {
    next = level;
    path.assign(level.size(), 0);
    const unsigned char* fresh = sorted.fresh.data();
    for (std::size_t j = 0; j < sorted.order.size(); ++j) {
      const std::uint32_t length = sorted.length[j];
      for (std::size_t d = sorted.shared[j] + 1; d <= length; ++d) {
        path[d] = next[d]++;
        on_state(path[d - 1], path[d], *fresh++);
      }
      on_word(path[length], sorted.order[j]);
      sorted.shared[j] = path[length];
    }
  }
};

// Byte classes: the bytes of the words numbered from 1 in byte order, so
// that labels sorted by byte are sorted by class; class 0 holds the bytes
// of no word. Sets m.byte_class and m.classes (under Fold::ascii 'A'-'Z'
// take the classes of 'a'-'z') and returns the classes of the word bytes.
std::array<std::uint8_t, 256> byte_classes(const MatcherBuilder& builder, Fold fold,
                                           WordMatcher& m) {
  std::array<std::uint8_t, 256> word_class{};
  std::uint32_t classes = 1;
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
  m.classes = classes;
  return word_class;
}

// What the level counts give: the states, the distinct words (one output
// entry each) and the entries of WordMatcher::repeated.
struct Counts {
  std::uint32_t states = 1;
  std::size_t distinct = 0;
  std::size_t repeated = 0;
};

// Level counts: the states of each depth, turned into the first state of
// each depth in trie.level.
Counts count_levels(TrieWalk& trie) {
  const SortedWords& sorted = trie.sorted;
  Counts counts;
  bool in_run = false;  // the word before repeats the one before it
  for (std::size_t j = 0; j < sorted.order.size(); ++j) {
    const std::uint32_t length = sorted.length[j];
    // Word j makes a state at each depth from shared + 1 to its length:
    // the levels hold where such spans open and close until the sum below.
    if (sorted.shared[j] < length) {
      ++trie.level[sorted.shared[j] + 1];
      --trie.level[length + 1];
    }
    const bool repeats = j > 0 && sorted.shared[j] == length && sorted.length[j - 1] == length;
    counts.distinct += repeats ? 0 : 1;
    counts.repeated += repeats ? (in_run ? 1 : 2) : 0;
    in_run = repeats;
  }
  // An entry where more spans close than open is below zero, wrapped; the
  // running sum, the states of depth d, is exact in unsigned arithmetic.
  std::uint32_t count = 0;
  for (std::size_t d = 1; d < trie.level.size(); ++d) {
    count += trie.level[d];
    trie.level[d] = counts.states;
    counts.states += count;
  }
  return counts;
}

// The build after the level counts: the matcher being filled, the trie,
// and the working arrays of the dense states (first child, label, failure
// state value), which the matcher does not keep.
struct Build {
  WordMatcher& m;
  TrieWalk& trie;
  const std::array<std::uint8_t, 256>& word_class;
  std::uint32_t states = 0;
  std::uint32_t dense_states = 0;
  std::uint32_t compact_states = 0;
  std::vector<std::uint32_t> dense_first;
  std::vector<std::uint8_t> dense_label;
  std::vector<std::uint32_t> dense_fail;

  std::uint32_t value_of(std::uint32_t state) const {
    return state < dense_states ? state * m.classes : m.dense_end + (state - dense_states);
  }
};

// The matcher's arrays for the shape of `b.states` states, all states
// without children, outputs or links yet.
void allocate_states(const MatcherBuilder& builder, Build& b) {
  WordMatcher& m = b.m;
  const Shape shape = shape_of(builder, b.states);
  b.dense_states = static_cast<std::uint32_t>(shape.dense_states);
  b.compact_states = static_cast<std::uint32_t>(shape.compact_states);
  assert(shape.dense_states * m.classes + shape.compact_states < REPORTS);
  m.dense_end = b.dense_states * m.classes;
  m.dense.assign(std::size_t{b.dense_states} * m.classes, 0);
  m.dense_head.assign(b.dense_states, NO_INDEX);
  if (b.compact_states > 0) {
    m.compact.assign(std::size_t{b.compact_states} + 1, CompactState{NO_INDEX, 0});
    m.compact.back().first_child = b.compact_states;
    m.label.assign(b.compact_states, 0);
    m.blocks.assign(b.compact_states / 32 + 1, OwnBlock{});
  }
  b.dense_first.assign(std::size_t{b.dense_states} + 1, NO_INDEX);
  b.dense_label.assign(b.dense_states, 0);
}

// Trie layout: first children, labels, and where words end (dense_head
// marks those of the dense states for now); a leaf's children start where
// the next state's do.
void lay_out_trie(Build& b) {
  WordMatcher& m = b.m;
  const std::uint32_t dense_states = b.dense_states;
  b.trie.walk(
      [&](std::uint32_t parent, std::uint32_t state, unsigned char byte) {
        if (parent < dense_states) {
          if (b.dense_first[parent] == NO_INDEX) b.dense_first[parent] = state;
        } else if (m.compact[parent - dense_states].first_child == NO_INDEX) {
          m.compact[parent - dense_states].first_child = state - dense_states;
        }
        if (state < dense_states) {
          b.dense_label[state] = b.word_class[byte];
        } else {
          m.label[state - dense_states] = b.word_class[byte];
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
  for (std::uint32_t i = b.compact_states; i-- > 0;) {
    if (m.compact[i].first_child == NO_INDEX)
      m.compact[i].first_child = m.compact[i + 1].first_child;
  }
  b.dense_first[dense_states] =
      b.compact_states > 0 ? dense_states + m.compact[0].first_child : b.states;
  for (std::uint32_t s = dense_states; s-- > 0;) {
    if (b.dense_first[s] == NO_INDEX) b.dense_first[s] = b.dense_first[s + 1];
  }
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

// Outputs: the entries numbered in state order, and their words, at the
// states the layout's walk left in sorted.shared.
void add_outputs(Build& b, const Counts& counts) {
  WordMatcher& m = b.m;
  std::uint32_t owners = 0;
  for (std::uint32_t& head : m.dense_head) {
    if (head != NO_INDEX) head = owners++;
  }
  for (OwnBlock& block : m.blocks) {
    block.own_rank = owners;
    owners += static_cast<std::uint32_t>(std::popcount(block.owns));
  }
  assert(owners == counts.distinct);
  m.owned.assign(counts.distinct, OwnEntry{NO_INDEX, NO_INDEX});
  m.repeated.reserve(counts.repeated);
  const SortedWords& sorted = b.trie.sorted;
  for (std::size_t j = 0; j < sorted.order.size(); ++j) {
    const std::uint32_t state = sorted.shared[j];  // where the word ends, since the walk
    add_own_word(
        m, state < b.dense_states ? m.dense_head[state] : own_entry(m, state - b.dense_states),
        sorted.order[j]);
  }
}

// Links the children of `parent`, whose own link is made: their failure
// links, output links and report flags, and the parent's dense row, which
// starts as a copy of its failure state's.
void link_children(Build& b, std::uint32_t parent) {
  WordMatcher& m = b.m;
  const std::uint32_t dense_states = b.dense_states;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint32_t parent_fail = 0;
  if (parent < dense_states) {
    first = b.dense_first[parent];
    end = b.dense_first[parent + 1];
    parent_fail = b.dense_fail[parent];
    if (parent != 0) {
      const std::uint32_t* from = m.dense.data() + parent_fail;
      std::copy(from, from + m.classes, m.dense.data() + std::size_t{parent} * m.classes);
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
    const std::uint32_t c = dense ? b.dense_label[state] : m.label[i];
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
      b.dense_fail[state] = fail;
    } else {
      m.compact[i].fail = fail | (reporting ? REPORTS : 0);
    }
    if (parent < dense_states) {
      m.dense[std::size_t{parent} * m.classes + c] = b.value_of(state) | (reporting ? REPORTS : 0);
    }
  }
}

// Failure links breadth first, depth by depth: the links of a depth's
// children depend only on the states above. A step is a depth with many
// parents, cut into LINK_PARTS_PER_THREAD parts per thread, or a run of
// depths with few, one part. The members take the parts in order, one at a
// time, and start a part once every part of the steps before is done: none
// waits for a member that holds no part, as a barrier would.
void link_failures(Build& b, std::size_t build_threads) {
  b.dense_fail.assign(b.dense_states, 0);
  const std::vector<std::uint32_t>& level = b.trie.level;
  const std::size_t team = std::clamp<std::size_t>(b.states / LINK_STATES_PER_THREAD, 1,
                                                   std::max<std::size_t>(1, build_threads));
  const std::size_t depths = level.size() - 1;
  const bool parallel = team > 1;
  auto shared = [&](std::size_t d) {
    return parallel && level[d + 1] - level[d] >= LINK_SHARED_PARENTS;
  };
  std::atomic<std::size_t> next_part{0};
  std::atomic<std::size_t> parts_done{0};
  auto link_parts = [&](const TeamMember&) {
    std::size_t d = 0;      // the first depth of this member's step
    std::size_t end = 0;    // ... and the depth after it
    std::size_t first = 0;  // the step's first part
    std::size_t parts = 0;  // its parts
    auto enter_step = [&] {
      first += parts;
      d = end;
      end = d + 1;
      parts = 1;
      if (shared(d)) {
        parts = team * LINK_PARTS_PER_THREAD;
      } else {
        while (end < depths && !shared(end)) ++end;
      }
    };
    enter_step();
    for (;;) {
      const std::size_t part = next_part.fetch_add(1, std::memory_order_relaxed);
      while (part >= first + parts) {
        if (end >= depths) return;
        enter_step();
      }
      // Blocks rather than spins: a step of one part may be long.
      for (std::size_t done = parts_done.load(std::memory_order_acquire); done < first;
           done = parts_done.load(std::memory_order_acquire)) {
        parts_done.wait(done, std::memory_order_acquire);
      }
      const std::uint32_t begin = level[d];
      const std::uint32_t stop = level[end];
      const std::size_t k = part - first;
      const std::uint32_t from = begin + static_cast<std::uint32_t>((stop - begin) * k / parts);
      const std::uint32_t to = begin + static_cast<std::uint32_t>((stop - begin) * (k + 1) / parts);
      for (std::uint32_t parent = from; parent < to; ++parent) link_children(b, parent);
      parts_done.fetch_add(1, std::memory_order_release);
      parts_done.notify_all();
    }
  };
  run_team(team, link_parts);
}

}  // namespace

std::size_t built_size_bound(const MatcherBuilder& builder) {
  return sizeof(WordMatcher) +
         bytes_of(shape_of(builder, builder.state_bound), word_count(builder), builder.longest,
                  sort_peak_bytes(builder)) +
         sorted_parts_bytes(builder) + team_bytes(builder.build_threads);
}

WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold) {
  WordMatcher m;
  const std::array<std::uint8_t, 256> word_class = byte_classes(builder, fold, m);
  SortedWords sorted = sort_words(builder, word_class);
  TrieWalk trie{sorted, std::vector<std::uint32_t>(builder.longest + 2, 0), {}, {}};
  const Counts counts = count_levels(trie);
  assert(counts.states <= builder.state_bound);
  Build b{m, trie, word_class, counts.states, 0, 0, {}, {}, {}};
  allocate_states(builder, b);
  lay_out_trie(b);
  add_outputs(b, counts);
  link_failures(b, builder.build_threads);
  return m;
}

std::size_t matcher_bytes(const WordMatcher& m) {
  return sizeof m + (m.dense.capacity() + m.dense_head.capacity()) * sizeof(std::uint32_t) +
         m.compact.capacity() * sizeof(CompactState) + m.label.capacity() +
         m.blocks.capacity() * sizeof(OwnBlock) + m.owned.capacity() * sizeof(OwnEntry) +
         m.repeated.capacity() * sizeof(std::uint32_t);
}

}  // namespace locatrix
