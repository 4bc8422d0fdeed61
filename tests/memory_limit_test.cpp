// The memory budget fitted to the process's limits.
#include "sys/memory_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace locatrix {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
constexpr std::size_t BUDGET = 64 * MIB;

// The room is the limit less what is used, and half of it caps the budget. The smallest cap wins,
// and a default MemoryLimit sets none.
TEST(BudgetWithin, HalfTheRoomLeft) {
  struct Case {
    const char* name;
    std::array<MemoryLimit, 2> limits;
    std::size_t expected;
  };
  // With 10 MiB used of 138 MiB less one byte, the room is 128 MiB less one, and half of it rounds
  // down to one byte under the budget. Of two limits, rooms of 80 and 30 MiB give 15. Use beyond
  // the limit must give 0, not a wrapped unsigned difference.
  const Case cases[] = {
      {"no limits", {MemoryLimit{}, MemoryLimit{}}, BUDGET},
      {"room of twice the budget, less one",
       {MemoryLimit{2 * BUDGET + 10 * MIB - 1, 10 * MIB}, {}},
       BUDGET - 1},
      {"room of twice the budget", {MemoryLimit{2 * BUDGET + 10 * MIB, 10 * MIB}, {}}, BUDGET},
      {"room of twice the budget, and one",
       {MemoryLimit{2 * BUDGET + 10 * MIB + 1, 10 * MIB}, {}},
       BUDGET},
      {"ulimit -v 60000 with 10 MiB used",
       {MemoryLimit{std::size_t{60000} * 1024, 10 * MIB}, {}},
       (std::size_t{60000} * 1024 - 10 * MIB) / 2},
      {"the tighter of two",
       {MemoryLimit{100 * MIB, 20 * MIB}, MemoryLimit{50 * MIB, 20 * MIB}},
       15 * MIB},
      {"limit reached", {MemoryLimit{20 * MIB, 20 * MIB}, {}}, 0},
      {"limit passed", {MemoryLimit{20 * MIB, 30 * MIB}, {}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(budget_within(BUDGET, c.limits), c.expected);
  }
}

// The process's address space in bytes, from /proc/self/statm.
std::size_t address_space() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  // The first field of statm is the total size in pages, hence the page size factor below.
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(FitMemoryBudget, FollowsTheLimitsOfTheProcess) {
  rlimit as{};
  rlimit data{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &as), 0);
  ASSERT_EQ(::getrlimit(RLIMIT_DATA, &data), 0);
  // An inherited limit may lower the result, so the full budget is expected only without one.
  if (as.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(fit_memory_budget(BUDGET), BUDGET);
  }
  // In a child: an address space limit 40 MiB above what it uses now.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The lowered limit dies with the child, which reports by exit status: 1 for a budget out of
  // range, 2 when the limit could not be set.
  if (child == 0) {
    // Half of 40 MiB is 20; the check accepts down to 19 because the address space may grow after
    // it is measured.
    const rlimit limit{address_space() + 40 * MIB, as.rlim_max};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const std::size_t budget = fit_memory_budget(BUDGET);
    ::_exit(budget <= 20 * MIB && budget >= 19 * MIB ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace locatrix
