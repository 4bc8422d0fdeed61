#include "sys/background_sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace locatrix {
namespace {

constexpr std::uint64_t STEP = BACKGROUND_SYNC_STEP;

// A file that stays below one step never starts the thread; one that
// passes it does, and every sync of a regular file succeeds, whatever the
// steps reported between.
TEST(BackgroundSync, StartsAtTheFirstStepAndSyncsARegularFile) {
  char path[] = "/tmp/locatrix-sync-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const std::string text(4096, 'x');
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  struct Case {
    std::uint64_t written[4];
    bool started;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, false},
      {{1, STEP / 2, STEP - 1, STEP - 1}, false},
      {{STEP, STEP, STEP, STEP}, true},
      {{1, STEP + 1, 3 * STEP, 10 * STEP}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "last " << c.written[3]);
    BackgroundSync sync;
    for (const std::uint64_t written : c.written) note_written(sync, fd, written);
    EXPECT_EQ(sync.state != nullptr, c.started);
    EXPECT_TRUE(stop_background_sync(sync));
    EXPECT_EQ(sync.state, nullptr);
    EXPECT_TRUE(stop_background_sync(sync));  // stopping again changes nothing
  }
  ::close(fd);
}

// A sync that fails in the thread is reported when the thread stops, so
// that the caller's own sync (which may no longer see a failed writeback)
// cannot make the file look safe. A pipe cannot be synced.
TEST(BackgroundSync, AFailedSyncIsReportedAtTheStop) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  BackgroundSync sync;
  note_written(sync, pipe_ends[1], STEP);
  ASSERT_NE(sync.state, nullptr);
  EXPECT_FALSE(stop_background_sync(sync));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// Moving the owner moves the thread along; destroying either stops it.
TEST(BackgroundSync, MovesWithItsOwner) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    BackgroundSync first;
    note_written(first, pipe_ends[1], STEP);
    BackgroundSync second = std::move(first);
    EXPECT_EQ(first.state, nullptr);  // NOLINT(bugprone-use-after-move)
    ASSERT_NE(second.state, nullptr);
    BackgroundSync third;
    third = std::move(second);
    EXPECT_FALSE(stop_background_sync(third));
    note_written(second, pipe_ends[1], 2 * STEP);  // NOLINT(bugprone-use-after-move)
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace locatrix
