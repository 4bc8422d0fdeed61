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

// The least words for each thread that lays out the trie, and the ranges
// of sorted words per thread, taken one at a time.
constexpr std::size_t LAYOUT_WORDS_PER_THREAD = std::size_t{1} << 14;
constexpr std::size_t LAYOUT_RANGES_PER_THREAD = 4;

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

// How the layout cuts the sorted words: into `ranges` ranges of about the
// same number of words, laid out by `team` threads. Each range has a row
// of `depths` entries, and there are no more ranges than the words fill
// rows, so that the rows take at most an entry per word.
struct Ranges {
  std::size_t team = 1;
  std::size_t ranges = 1;
  std::size_t depths = 2;  // of a row: the root's, the longest word's and one more
};

Ranges ranges_of(std::size_t words, std::size_t longest, std::size_t build_threads) {
  Ranges r;
  r.depths = longest + 2;
  r.team = std::clamp<std::size_t>(words / LAYOUT_WORDS_PER_THREAD, 1,
                                   std::max<std::size_t>(1, build_threads));
  if (r.team > 1) {
    r.ranges = std::clamp<std::size_t>(words / r.depths, 1, r.team * LAYOUT_RANGES_PER_THREAD);
    r.team = std::min(r.team, r.ranges);
  }
  return r;
}

// Bytes of the trie's levels and range rows (see Trie).
std::size_t trie_bytes(const Ranges& r) {
  return (1 + (r.ranges + 1) + r.team) * r.depths * sizeof(std::uint32_t) +
         2 * r.ranges * sizeof(std::size_t);
}

// Bytes that build_matcher allocates for a shape, `words` words and the
// longest word, the working arrays included; `sort_peak`: what sorting
// holds.
std::size_t bytes_of(const Shape& s, std::size_t words, const Ranges& ranges,
                     std::size_t sort_peak) {
  std::size_t bytes = s.dense_states * (s.classes + 1) * sizeof(std::uint32_t);  // rows, heads
  if (s.compact_states > 0) {
    bytes += (s.compact_states + 1) * sizeof(CompactState) + s.compact_states +
             (s.compact_states / 32 + 1) * sizeof(OwnBlock);
  }
  // owned and repeated: a word without an equal takes an entry of owned,
  // a run of k > 1 equal words one and k of repeated, 8 + 4k <= 8k bytes.
  static_assert(sizeof(OwnEntry) == 2 * sizeof(std::uint32_t));
  bytes += words * sizeof(OwnEntry);
  bytes += words * sizeof(std::uint32_t);  // word_end
  bytes += words * sizeof(std::uint32_t);  // order
  bytes += sorted_words_bytes(words, s.dense_states + s.compact_states);
  // Sorting holds the keys and the order alone.
  bytes = std::max(bytes, sort_peak);
  bytes += trie_bytes(ranges);
  // first children, labels and failure links of the dense states
  bytes += (s.dense_states + 1) * sizeof(std::uint32_t) + s.dense_states +
           s.dense_states * sizeof(std::uint32_t);
  return bytes + 2 * sizeof(std::uint32_t);  // the root of an empty matcher, replaced
}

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
  Ranges cut;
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

// Level counts: the states each range makes at each depth, turned into
// the first state of each depth in trie.level and of each range and depth
// in trie.start; the first fresh byte and repeated entry of each range.
Counts count_levels(Trie& trie) {
  const SortedWords& sorted = trie.sorted;
  const std::size_t depths = trie.cut.depths;
  Counts counts;
  bool in_run = false;  // the word before repeats the one before it
  std::size_t fresh = 0;
  for (std::size_t r = 0; r < trie.cut.ranges; ++r) {
    trie.fresh_start[r] = fresh;
    trie.repeated_start[r] = counts.repeated;
    std::uint32_t* row = trie.row(trie.start, r);
    for (std::size_t j = trie.first_word(r); j < trie.first_word(r + 1); ++j) {
      const std::uint32_t length = sorted.length[j];
      // Word j makes a state at each depth from shared + 1 to its length:
      // the row holds where such spans open and close until the sum below.
      if (sorted.shared[j] < length) {
        ++row[sorted.shared[j] + 1];
        --row[length + 1];
        fresh += length - sorted.shared[j];
      }
      const bool repeats = j > 0 && sorted.shared[j] == length && sorted.length[j - 1] == length;
      counts.distinct += repeats ? 0 : 1;
      counts.repeated += repeats ? (in_run ? 1 : 2) : 0;
      in_run = repeats;
    }
    // An entry where more spans close than open is below zero, wrapped; the
    // running sum, the states of depth d, is exact in unsigned arithmetic.
    std::uint32_t count = 0;
    for (std::size_t d = 1; d < depths; ++d) {
      count += row[d];
      row[d] = count;
    }
  }
  for (std::size_t d = 1; d < depths; ++d) {
    trie.level[d] = counts.states;
    for (std::size_t r = 0; r <= trie.cut.ranges; ++r) {
      std::uint32_t& entry = trie.row(trie.start, r)[d];
      const std::uint32_t count = entry;
      entry = counts.states;
      counts.states += count;
    }
  }
  return counts;
}

// The build after the level counts: the matcher being filled, the trie,
// the working arrays of the dense states (first child, label, failure
// state value), which the matcher does not keep, and the state where each
// sorted word ends, which the layout finds for the outputs.
struct Build {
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
void allocate_states(const MatcherBuilder& builder, const Counts& counts, Build& b) {
  WordMatcher& m = b.m;
  const Shape shape = shape_of(builder, b.states);
  b.dense_states = static_cast<std::uint32_t>(shape.dense_states);
  b.compact_states = static_cast<std::uint32_t>(shape.compact_states);
  assert(shape.dense_states * m.classes + shape.compact_states < REPORTS);
  m.dense_end = b.dense_states * m.classes;
  m.dense = MatcherArray<std::uint32_t>();
  m.dense.resize(std::size_t{b.dense_states} * m.classes);
  m.dense_head.assign(b.dense_states, NO_INDEX);
  if (b.compact_states > 0) {
    m.compact.resize(std::size_t{b.compact_states} + 1);
    m.label.resize(b.compact_states);
    m.blocks.resize(b.compact_states / 32 + 1);
  }
  b.dense_first.resize(std::size_t{b.dense_states} + 1);
  b.dense_label.resize(b.dense_states);
  m.owned.resize(counts.distinct);
  m.repeated.resize(counts.repeated);
  b.word_end.resize(b.trie.sorted.order.size());
}

// Clears the member's share of the dense rows and of the owner bits.
void clear_part(Build& b, const TeamMember& member) {
  WordMatcher& m = b.m;
  const Share rows = share_of(m.dense.size(), member);
  std::fill(m.dense.begin() + static_cast<std::ptrdiff_t>(rows.begin),
            m.dense.begin() + static_cast<std::ptrdiff_t>(rows.end), 0);
  const Share blocks = share_of(m.blocks.size(), member);
  std::fill(m.blocks.begin() + static_cast<std::ptrdiff_t>(blocks.begin),
            m.blocks.begin() + static_cast<std::ptrdiff_t>(blocks.end), OwnBlock{0, 0});
}

// Trie layout of range r, with `next` a row to work in: the first
// children and labels of the states it numbers, and where its words end,
// in b.word_end and in the owner bits (dense_head marks those of the
// dense states for now). A block of owner bits that another range may
// write to is written atomically.
void lay_out_range(Build& b, std::size_t r, std::uint32_t* next) {
  WordMatcher& m = b.m;
  Trie& trie = b.trie;
  const SortedWords& sorted = trie.sorted;
  const std::uint32_t dense_states = b.dense_states;
  const std::uint32_t* first = trie.row(trie.start, r);
  const std::uint32_t* end = trie.row(trie.start, r + 1);
  std::copy(first, first + trie.cut.depths, next);
  const bool shared_blocks = trie.cut.ranges > 1;
  const unsigned char* fresh = sorted.fresh.data() + trie.fresh_start[r];
  for (std::size_t j = trie.first_word(r); j < trie.first_word(r + 1); ++j) {
    const std::uint32_t length = sorted.length[j];
    const std::uint32_t shared = sorted.shared[j];
    for (std::size_t d = shared + 1; d <= length; ++d) {
      const std::uint32_t state = next[d]++;
      const std::uint8_t c = b.word_class[*fresh++];
      if (state < dense_states) {
        b.dense_first[state] = next[d + 1];
        b.dense_label[state] = c;
      } else {
        m.compact[state - dense_states] = CompactState{next[d + 1] - dense_states, 0};
        m.label[state - dense_states] = c;
      }
    }
    const std::uint32_t state = next[length] - 1;
    b.word_end[j] = state;
    if (shared == length) continue;  // a repeated word, its state marked
    if (state < dense_states) {
      m.dense_head[state] = 0;
      continue;
    }
    const std::uint32_t i = state - dense_states;
    std::uint32_t& owns = m.blocks[i >> 5].owns;
    const std::uint32_t bit = 1u << (i & 31);
    const std::uint32_t block_first = dense_states + (i & ~31u);
    if (shared_blocks && (block_first < first[length] || block_first + 31 >= end[length])) {
      std::atomic_ref<std::uint32_t>(owns).fetch_or(bit, std::memory_order_relaxed);
    } else {
      owns |= bit;
    }
  }
}

// What the layout leaves to one thread: the root, the first children past
// the last dense state, and the output entries numbered in state order.
void finish_layout(Build& b, [[maybe_unused]] const Counts& counts) {
  WordMatcher& m = b.m;
  b.dense_first[0] = b.trie.level[1];
  b.dense_label[0] = 0;
  if (b.compact_states > 0) m.compact[b.compact_states] = CompactState{b.compact_states, 0};
  b.dense_first[b.dense_states] =
      b.compact_states > 0 ? b.dense_states + m.compact[0].first_child : b.states;
  std::uint32_t owners = 0;
  for (std::uint32_t& head : m.dense_head) {
    if (head != NO_INDEX) head = owners++;
  }
  for (OwnBlock& block : m.blocks) {
    block.own_rank = owners;
    owners += static_cast<std::uint32_t>(std::popcount(block.owns));
  }
  assert(owners == counts.distinct);
}

// Outputs of range r: the words of each entry, at the states where the
// layout found them to end. A word whose state is the one before's repeats
// it; a run of repeated words fills its entries of m.repeated, the last
// marked, from the range's first entry on.
void add_range_outputs(Build& b, std::size_t r) {
  WordMatcher& m = b.m;
  const SortedWords& sorted = b.trie.sorted;
  const MatcherArray<std::uint32_t>& ends = b.word_end;
  const std::size_t words = ends.size();
  std::size_t at = b.trie.repeated_start[r];
  for (std::size_t j = b.trie.first_word(r); j < b.trie.first_word(r + 1); ++j) {
    const std::uint32_t state = ends[j];
    const bool last = j + 1 == words || ends[j + 1] != state;
    const std::uint32_t id = sorted.order[j];
    if (j == 0 || ends[j - 1] != state) {
      if (last) m.owned[b.entry_of(state)] = OwnEntry{id, NO_INDEX};
      continue;
    }
    if (j == 1 || ends[j - 2] != state) {
      m.owned[b.entry_of(state)] = OwnEntry{static_cast<std::uint32_t>(at) | REPORTS, NO_INDEX};
      m.repeated[at++] = sorted.order[j - 1];
    }
    m.repeated[at++] = id | (last ? REPORTS : 0);
  }
}

// Lays out the trie and adds the outputs, the ranges side by side: the
// dense rows and owner bits cleared by parts, the ranges laid out, the
// layout finished by one thread, the outputs added range by range.
void lay_out_trie(Build& b, const Counts& counts) {
  Trie& trie = b.trie;
  std::atomic<std::size_t> next_layout{0};
  std::atomic<std::size_t> next_outputs{0};
  auto job = [&](const TeamMember& member) {
    clear_part(b, member);
    wait_for_team(member);
    std::uint32_t* next = trie.row(trie.next, member.index);
    for (std::size_t r = next_layout.fetch_add(1, std::memory_order_relaxed); r < trie.cut.ranges;
         r = next_layout.fetch_add(1, std::memory_order_relaxed)) {
      lay_out_range(b, r, next);
    }
    wait_for_team(member);
    if (member.index == 0) finish_layout(b, counts);
    wait_for_team(member);
    for (std::size_t r = next_outputs.fetch_add(1, std::memory_order_relaxed); r < trie.cut.ranges;
         r = next_outputs.fetch_add(1, std::memory_order_relaxed)) {
      add_range_outputs(b, r);
    }
  };
  run_team(trie.cut.team, job);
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
  return built_size_bound(builder, 0, 0);
}

std::size_t built_size_bound(const MatcherBuilder& builder, std::size_t more_words,
                             std::size_t more_states) {
  const std::size_t words = word_count(builder) + more_words;
  return sizeof(WordMatcher) +
         bytes_of(shape_of(builder, builder.state_bound + more_states), words,
                  ranges_of(words, builder.longest, builder.build_threads),
                  sort_peak_bytes(builder, words)) +
         sorted_parts_bytes(builder) + team_bytes(builder.build_threads);
}

WordMatcher build_matcher(const MatcherBuilder& builder, Fold fold) {
  WordMatcher m;
  const std::array<std::uint8_t, 256> word_class = byte_classes(builder, fold, m);
  SortedWords sorted = sort_words(builder, word_class);
  const Ranges cut = ranges_of(sorted.order.size(), builder.longest, builder.build_threads);
  Trie trie{sorted,
            cut,
            std::vector<std::uint32_t>(cut.depths, 0),
            std::vector<std::uint32_t>((cut.ranges + 1) * cut.depths, 0),
            std::vector<std::size_t>(cut.ranges),
            std::vector<std::size_t>(cut.ranges),
            std::vector<std::uint32_t>(cut.team * cut.depths)};
  const Counts counts = count_levels(trie);
  assert(counts.states <= builder.state_bound);
  Build b{m, trie, word_class, counts.states, 0, 0, {}, {}, {}, {}};
  allocate_states(builder, counts, b);
  lay_out_trie(b, counts);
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
