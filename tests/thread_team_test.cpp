#include "sys/thread_team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace locatrix {
namespace {

// The shares of a team follow each other, cover every item once and differ
// in size by one at most.
TEST(ShareOf, CoversEveryItemOnceInOrder) {
  for (const std::size_t count : {0u, 1u, 2u, 5u, 7u, 100u, 4097u}) {
    for (std::size_t size = 1; size <= 7; ++size) {
      SCOPED_TRACE(testing::Message() << count << " items, " << size << " members");
      std::size_t next = 0;
      std::size_t least = count;
      std::size_t most = 0;
      for (std::size_t index = 0; index < size; ++index) {
        const Share share = share_of(count, TeamMember{index, size, nullptr});
        EXPECT_EQ(share.begin, next);
        EXPECT_LE(share.begin, share.end);
        least = std::min(least, share.end - share.begin);
        most = std::max(most, share.end - share.begin);
        next = share.end;
      }
      EXPECT_EQ(next, count);
      EXPECT_LE(most - least, 1u);
    }
  }
}

// Every member runs the job once, with its own index and the same size, and
// no member passes the barrier before all have arrived at it.
TEST(RunTeam, EveryMemberRunsOnceAndMeetsAtTheBarrier) {
  for (const std::size_t wanted : {0u, 1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(wanted);
    constexpr std::size_t STEPS = 50;
    std::vector<std::atomic<std::size_t>> runs(8);
    std::vector<std::atomic<std::size_t>> arrived(STEPS);
    std::atomic<std::size_t> early{0};
    std::atomic<std::size_t> sizes_seen{0};
    auto job = [&](const TeamMember& member) {
      ++runs[member.index];
      sizes_seen |= member.size;
      for (std::size_t step = 0; step < STEPS; ++step) {
        ++arrived[step];
        wait_for_team(member);
        if (arrived[step].load() != member.size) ++early;
      }
    };
    run_team(wanted, job);
    const std::size_t size = wanted == 0 ? 1 : wanted;
    EXPECT_EQ(sizes_seen.load(), size);
    for (std::size_t index = 0; index < runs.size(); ++index) {
      EXPECT_EQ(runs[index].load(), index < size ? 1u : 0u) << "member " << index;
    }
    EXPECT_EQ(early.load(), 0u);
  }
}

}  // namespace
}  // namespace locatrix
