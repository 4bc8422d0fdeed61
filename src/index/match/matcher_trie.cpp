#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>

#include "index/match/matcher_build.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// Clears the member's share of the dense rows and of the owner bits.
void clear_part(MatcherBuild& b, const TeamMember& member) {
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
void lay_out_range(MatcherBuild& b, std::size_t r, std::uint32_t* next) {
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
void finish_layout(MatcherBuild& b, [[maybe_unused]] const LevelCounts& counts) {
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
void add_range_outputs(MatcherBuild& b, std::size_t r) {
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

}  // namespace

LevelCounts count_levels(Trie& trie) {
  const SortedWords& sorted = trie.sorted;
  const std::size_t depths = trie.cut.depths;
  LevelCounts counts;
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

void allocate_states(const MatcherBuilder& builder, const LevelCounts& counts, MatcherBuild& b) {
  WordMatcher& m = b.m;
  const BuildShape shape = shape_of(builder, b.states);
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

void lay_out_trie(MatcherBuild& b, const LevelCounts& counts) {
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

}  // namespace locatrix
