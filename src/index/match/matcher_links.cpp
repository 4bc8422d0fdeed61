#include <algorithm>
#include <atomic>

#include "index/match/matcher_build.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// The least states for each thread that links them.
constexpr std::size_t LINK_STATES_PER_THREAD = std::size_t{1} << 16;
// The least parents of one depth that the threads share out, and the
// parts per thread such a depth is cut into.
constexpr std::size_t LINK_SHARED_PARENTS = 4096;
constexpr std::size_t LINK_PARTS_PER_THREAD = 4;

// Links the children of `parent`, whose own link is made: their failure
// links, output links and report flags, and the parent's dense row, which
// starts as a copy of its failure state's.
void link_children(MatcherBuild& b, std::uint32_t parent) {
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

}  // namespace

void link_failures(MatcherBuild& b, std::size_t build_threads) {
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

}  // namespace locatrix
