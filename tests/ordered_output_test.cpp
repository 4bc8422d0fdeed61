#include "index/output/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace locatrix {
namespace {

constexpr std::size_t BLOCK_SIZE = 48;

// The pieces of partition `p`: none to a few dozen, of 4 to 19 bytes, each
// naming its partition and place, so that any reordering shows.
std::vector<std::string> pieces_of(std::size_t p) {
  std::vector<std::string> pieces;
  const std::size_t count = (p * 7 + 3) % 29;
  for (std::size_t i = 0; i < count; ++i) {
    std::string piece = "<" + std::to_string(p) + "." + std::to_string(i);
    piece.append((p + i) % 11, '-');
    pieces.push_back(piece + ">");
  }
  return pieces;
}

std::string everything(std::size_t partitions) {
  std::string text;
  for (std::size_t p = 0; p < partitions; ++p) {
    for (const std::string& piece : pieces_of(p)) text += piece;
  }
  return text;
}

// Where the blocks go: what was written, and a write that fails at the
// `fail_at`th call (0: none fails).
struct Sink {
  std::string written;
  std::atomic<std::size_t> calls{0};
  std::size_t fail_at = 0;
  bool operator()(const ByteBuffer& block) {
    const std::size_t call = ++calls;
    if (call == fail_at) return false;
    written.append(block.bytes.get(), block.used);
    return true;
  }
};

struct RunCase {
  const char* name;
  std::size_t threads;
  std::size_t partitions;
  std::size_t free_blocks;
  std::size_t fail_at;     // the failing write, 0 for none
  std::size_t stop_after;  // stop_output after that many hand-overs, 0 for never
};

struct RunResult {
  std::size_t calls_at_stop = 0;  // writes begun when stop_output returned
  bool all_written = false;       // wait_for_turn over every partition
};

// Threads take the partitions in order and fill small blocks with their
// pieces, pausing at random so that later partitions often finish first.
// Fails (and aborts) when the threads have not all ended within a minute.
RunResult run_output(const RunCase& c, Sink& sink) {
  OrderedOutput output;
  start_output(output, c.partitions, sink);
  for (std::size_t i = 0; i < c.free_blocks; ++i) add_free_block(output, make_buffer(BLOCK_SIZE));
  std::mutex lock;
  std::condition_variable ended;
  std::size_t next = 0;
  std::size_t running = c.threads;
  std::atomic<std::size_t> hand_overs{0};
  RunResult result;
  auto hand = [&](std::size_t p, ByteBuffer& block, bool last) {
    if (!hand_over(output, p, block, last)) return false;
    if (++hand_overs == c.stop_after) {
      stop_output(output);
      result.calls_at_stop = sink.calls;
    }
    return true;
  };
  auto work = [&](unsigned seed) {
    std::minstd_rand random(seed);
    ByteBuffer block = make_buffer(BLOCK_SIZE);
    for (;;) {
      std::size_t p = 0;
      {
        const std::lock_guard<std::mutex> guard(lock);
        p = next++;
      }
      if (p >= c.partitions) break;
      bool going = true;
      for (const std::string& piece : pieces_of(p)) {
        if (random() % 8 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        if (buffer_room(block) < piece.size() && !hand(p, block, false)) {
          going = false;
          break;
        }
        std::memcpy(block.bytes.get() + block.used, piece.data(), piece.size());
        block.used += piece.size();
      }
      if (!going || !hand(p, block, true)) break;
    }
    const std::lock_guard<std::mutex> guard(lock);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < c.threads; ++t)
    threads.emplace_back(work, static_cast<unsigned>(t + 1));
  result.all_written = wait_for_turn(output, c.partitions);
  {
    std::unique_lock<std::mutex> guard(lock);
    if (!ended.wait_for(guard, std::chrono::minutes(1), [&] { return running == 0; })) {
      std::fprintf(stderr, "%s: the threads did not end\n", c.name);
      std::abort();
    }
  }
  for (std::thread& thread : threads) thread.join();
  return result;
}

// Whatever order the partitions finish in, the blocks come out in
// partition order, whether early blocks are queued in exchange for free
// ones or their threads wait for the turn.
TEST(OrderedOutput, PartitionsComeOutInOrder) {
  const RunCase cases[] = {
      {"one thread", 1, 30, 0, 0, 0},
      {"threads without free blocks", 4, 60, 0, 0, 0},
      {"one free block", 3, 60, 1, 0, 0},
      {"two free blocks a thread", 8, 200, 16, 0, 0},
      {"more threads than partitions", 6, 3, 12, 0, 0},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 5; ++round) {
      Sink sink;
      const RunResult result = run_output(c, sink);
      EXPECT_TRUE(result.all_written);
      ASSERT_EQ(sink.written, everything(c.partitions)) << "round " << round;
    }
  }
}

// A write that fails, or a stop, ends the output: no write is begun after
// it (but one under way at a stop), what was written is the start of the
// whole in order, and every thread ends, those waiting for a free block or
// the turn too.
TEST(OrderedOutput, FailureStopsEveryThread) {
  const RunCase cases[] = {
      {"the first write fails", 4, 60, 8, 1, 0},
      {"the second write fails", 4, 60, 8, 2, 0},
      {"a later write fails", 4, 60, 8, 25, 0},
      {"a write fails, no free blocks", 4, 60, 0, 9, 0},
      {"a write fails, one thread", 1, 60, 0, 9, 0},
      {"the last write fails", 8, 200, 16, 0, 0},
      {"stopped early", 4, 60, 8, 0, 3},
      {"stopped later, no free blocks", 4, 60, 0, 0, 30},
  };
  const std::string whole = everything(200);
  for (RunCase c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail_at == 0 && c.stop_after == 0) {
      // The number of the last write, from a run without failure.
      Sink counter;
      run_output(c, counter);
      c.fail_at = counter.calls;
    }
    for (int round = 0; round < 5; ++round) {
      Sink sink;
      sink.fail_at = c.fail_at;
      const RunResult result = run_output(c, sink);
      EXPECT_FALSE(result.all_written);
      if (c.fail_at != 0) {
        EXPECT_EQ(sink.calls.load(), c.fail_at) << "round " << round;
      } else {
        // A write under way when the stop came may still be begun.
        EXPECT_LE(sink.calls.load(), result.calls_at_stop + 1) << "round " << round;
      }
      EXPECT_EQ(whole.substr(0, sink.written.size()), sink.written) << "round " << round;
      EXPECT_LT(sink.written.size(), everything(c.partitions).size());
    }
  }
}

}  // namespace
}  // namespace locatrix
