// Blocks of bytes from several threads, written in partition order.
//
// The work is cut into partitions 0, 1, ... which threads take in that
// order, each partition by one thread. The thread fills blocks with the
// partition's bytes and hands each one over when it is full, and the last
// one when the partition is done. The output writes the blocks of each
// partition in the order they were handed over, and a partition's only
// after the whole of the one before it, so what is written reads as if one
// thread had done every partition in turn. A block handed over in its
// partition's turn is written at once and given back empty; one handed over
// early is queued in exchange for an empty block from the free ones, and
// its thread waits for a free block or for its turn when there is none.
// The partition whose turn it is never waits, so the threads go on as long
// as every taken partition is being worked on.
//
// After the first failed write, or stop_output, nothing more is written
// and every waiting thread is let go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "index/output/byte_buffer.h"

namespace locatrix {

// Writes `block` to where the output goes; false when the write failed.
// Called by one thread at a time, from any of them.
using BlockWrite = bool (*)(void* context, const ByteBuffer& block);

struct OrderedOutput {
  BlockWrite write = nullptr;
  void* context = nullptr;
  std::mutex lock;
  std::condition_variable changed;  // the turn, the free blocks, a write's end, the stop
  std::size_t turn = 0;             // the partition whose blocks are written next
  bool writing = false;             // a thread is writing the turn's blocks
  // Per partition, the full blocks that wait for its turn, and whether its
  // last block has been handed over.
  std::vector<std::vector<ByteBuffer>> queued;
  std::vector<char> finished;
  std::vector<ByteBuffer> free_blocks;
  std::atomic<bool> stopped{false};
};

// Readies `output` for `partitions` partitions written through
// write(context, block), with no free block yet.
void start_output(OrderedOutput& output, std::size_t partitions, BlockWrite write, void* context);

// Adds an empty block to those that early blocks are exchanged for.
void add_free_block(OrderedOutput& output, ByteBuffer block);

// Hands over the thread's `block` of `partition`, as described above; on
// return `block` is an empty one of the thread's. `last` marks the
// partition's last block. False when the output has stopped.
bool hand_over(OrderedOutput& output, std::size_t partition, ByteBuffer& block, bool last);

// Waits until every partition before `end` has been written; false when
// the output stopped first.
bool wait_for_turn(OrderedOutput& output, std::size_t end);

// Stops the output: nothing more is written and every waiting thread goes.
void stop_output(OrderedOutput& output);

bool output_stopped(const OrderedOutput& output);

// start_output for a callable `write(const ByteBuffer&) -> bool`, which
// must outlive the output's use.
template <class Write>
void start_output(OrderedOutput& output, std::size_t partitions, Write& write) {
  start_output(
      output, partitions,
      [](void* context, const ByteBuffer& block) { return (*static_cast<Write*>(context))(block); },
      &write);
}

}  // namespace locatrix
