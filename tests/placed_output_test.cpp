#include "index/output/placed_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace locatrix {
namespace {

constexpr std::size_t BLOCK_SIZE = 40;

// The text of piece `p`: 0 to 96 bytes, each naming its piece and place, so
// that a byte at the wrong offset shows.
std::string piece_text(std::size_t p) {
  std::string text;
  const std::size_t count = (p * 5 + 2) % 13;
  for (std::size_t i = 0; i < count; ++i) {
    text += "[" + std::to_string(p) + ":" + std::to_string(i) + "]";
  }
  return text;
}

// Where the blocks go: a file of `size` bytes of '.', written at offsets;
// a write that fails at the `fail_at`th call (0: none fails), and whether
// two writes ever overlapped in time.
struct Sink {
  std::string file;
  std::atomic<std::size_t> calls{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::size_t fail_at = 0;
  bool operator()(const ByteBuffer& block, std::uint64_t offset) {
    if (++inside != 1) overlapped = true;
    const std::size_t call = ++calls;
    const bool written = call != fail_at && offset + block.used <= file.size();
    if (written) std::memcpy(file.data() + offset, block.bytes.get(), block.used);
    // Give the other threads a moment to hand over while this one writes.
    std::this_thread::yield();
    --inside;
    return written;
  }
};

struct RunCase {
  const char* name;
  std::size_t threads;
  std::size_t pieces;
  std::size_t spare_blocks;
  std::size_t fail_at;     // the failing write, 0 for none
  std::size_t stop_after;  // stop_placed after that many hand-overs, 0 for never
};

struct RunResult {
  bool all_written = false;       // nothing queued or stopped once every thread ended
  std::size_t calls_at_stop = 0;  // writes begun when stop_placed returned
};

// Threads take the pieces in turn, each with its offset in the whole, and
// hand over blocks of them as they fill, pausing at random so that the
// blocks come in any order.
RunResult run_placed(const RunCase& c, Sink& sink, std::string& whole) {
  std::vector<std::uint64_t> offsets;
  whole.clear();
  for (std::size_t p = 0; p < c.pieces; ++p) {
    offsets.push_back(whole.size());
    whole += piece_text(p);
  }
  sink.file.assign(whole.size(), '.');
  PlacedOutput output;
  start_placed_output(output, sink, c.spare_blocks, BLOCK_SIZE);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> hand_overs{0};
  RunResult result;
  auto hand = [&](ByteBuffer& block, std::uint64_t offset) {
    if (block.used == 0) return true;
    if (!place_block(output, block, offset)) return false;
    EXPECT_EQ(block.used, 0U);
    if (++hand_overs == c.stop_after) {
      stop_placed(output);
      result.calls_at_stop = sink.calls;
    }
    return true;
  };
  auto work = [&](unsigned seed) {
    std::minstd_rand random(seed);
    ByteBuffer block = make_buffer(BLOCK_SIZE);
    for (;;) {
      const std::size_t p = next++;
      if (p >= c.pieces) return;
      const std::string text = piece_text(p);
      std::uint64_t at = offsets[p];
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (random() % 64 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        if (buffer_room(block) == 0) {
          if (!hand(block, at)) return;
          at = offsets[p] + i;
        }
        block.bytes[block.used++] = text[i];
      }
      if (!hand(block, at)) return;
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < c.threads; ++t)
    threads.emplace_back(work, static_cast<unsigned>(t + 1));
  for (std::thread& thread : threads) thread.join();
  result.all_written = output.queued.empty() && !output.writing && !output.stopped;
  return result;
}

// Whatever order the blocks come in, each lands at its offset, one write
// at a time, whether early blocks are queued in exchange for free ones or
// their threads wait for the writer, and all are written once the threads
// have handed over the last.
TEST(PlacedOutput, BlocksLandAtTheirOffsets) {
  const RunCase cases[] = {
      {"nothing", 3, 0, 4, 0, 0},
      {"one thread", 1, 40, 0, 0, 0},
      {"threads without free blocks", 4, 120, 0, 0, 0},
      {"one free block", 3, 120, 1, 0, 0},
      {"many free blocks", 8, 400, 56, 0, 0},
      {"more threads than pieces", 6, 3, 12, 0, 0},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 5; ++round) {
      Sink sink;
      std::string whole;
      const RunResult result = run_placed(c, sink, whole);
      EXPECT_TRUE(result.all_written);
      EXPECT_FALSE(sink.overlapped.load());
      ASSERT_EQ(sink.file, whole) << "round " << round;
    }
  }
}

// A write that fails, or a stop, ends the output: no write is begun after
// it (but one under way at a stop), and every thread
// ends, those waiting for a free block too; only a failed write counts as
// failed.
TEST(PlacedOutput, FailureStopsEveryThread) {
  const RunCase cases[] = {
      {"the first write fails", 4, 120, 8, 1, 0},
      {"a later write fails", 4, 120, 8, 25, 0},
      {"a write fails, no free blocks", 4, 120, 0, 9, 0},
      {"a write fails, one thread", 1, 120, 0, 9, 0},
      {"the last write fails", 8, 400, 56, 0, 0},
      {"stopped early", 4, 120, 8, 0, 3},
      {"stopped later, no free blocks", 4, 120, 0, 0, 30},
  };
  for (RunCase c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail_at == 0 && c.stop_after == 0) {
      // The number of the last write, from a run without failure.
      Sink counter;
      std::string whole;
      run_placed(c, counter, whole);
      c.fail_at = counter.calls;
    }
    for (int round = 0; round < 5; ++round) {
      Sink sink;
      sink.fail_at = c.fail_at;
      std::string whole;
      const RunResult result = run_placed(c, sink, whole);
      EXPECT_FALSE(result.all_written);
      if (c.fail_at != 0) {
        EXPECT_EQ(sink.calls.load(), c.fail_at) << "round " << round;
      } else {
        // A write under way when the stop came may still be begun.
        EXPECT_LE(sink.calls.load(), result.calls_at_stop + 1) << "round " << round;
      }
      EXPECT_NE(sink.file, whole);
    }
  }
}

// The failed flag tells a failed write from a stop.
TEST(PlacedOutput, FailedOnlyByAWrite) {
  struct Case {
    const char* name;
    std::size_t fail_at;
    bool stop;
    bool failed;
  };
  const Case cases[] = {
      {"no failure", 0, false, false},
      {"a failed write", 1, false, true},
      {"a stop", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    sink.file.assign(2 * BLOCK_SIZE, '.');
    sink.fail_at = c.fail_at;
    PlacedOutput output;
    start_placed_output(output, sink, 1, BLOCK_SIZE);
    if (c.stop) stop_placed(output);
    ByteBuffer block = make_buffer(BLOCK_SIZE);
    block.used = 3;
    std::memcpy(block.bytes.get(), "abc", 3);
    const bool placed = place_block(output, block, BLOCK_SIZE);
    EXPECT_EQ(placed, c.fail_at == 0 && !c.stop);
    EXPECT_EQ(output.failed.load(), c.failed);
    EXPECT_EQ(sink.file.substr(BLOCK_SIZE, 3), placed ? "abc" : "...");
  }
}

}  // namespace
}  // namespace locatrix
