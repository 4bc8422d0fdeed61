// Blocks of bytes from several threads, each with the offset it goes to,
// written by one thread at a time.
//
// A thread hands over a block and its offset. When no thread is writing,
// it writes that block itself, then every block queued in the meantime,
// until none is left; while another writes, the block is queued in
// exchange for a free one and the thread goes on at once, waiting only
// when no block is free. So the blocks reach the file one write at a time,
// none of the threads waits on the file for another's write, and what
// the file holds depends on the offsets alone, not on the order of the
// writes.
//
// A thread that writes goes on until nothing is queued, so once every call
// of place_block has returned, every block handed over is written, unless
// the output stopped. After the first failed write, or stop_placed,
// nothing more is written and every waiting thread goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "index/output/byte_buffer.h"

namespace locatrix {

// Writes `block` at `offset` of where the output goes; false when the
// write failed. Called by one thread at a time, from any of them.
using PlacedWrite = bool (*)(void* context, const ByteBuffer& block, std::uint64_t offset);

struct PlacedBlock {
  ByteBuffer block;
  std::uint64_t offset = 0;
};

struct PlacedOutput {
  PlacedWrite write = nullptr;
  void* context = nullptr;
  std::mutex lock;
  std::condition_variable changed;  // a write's end, the stop
  bool writing = false;             // a thread writes the queued blocks
  std::vector<PlacedBlock> queued;  // handed over while another wrote
  std::vector<PlacedBlock> taken;   // being written
  std::vector<ByteBuffer> free_blocks;
  std::atomic<bool> stopped{false};
  std::atomic<bool> failed{false};  // a write failed
};

// Readies `output` for blocks written through write(context, block,
// offset), with up to `spare_blocks` free blocks of `block_size` bytes, as
// many as there is memory for.
void start_placed_output(PlacedOutput& output, PlacedWrite write, void* context,
                         std::size_t spare_blocks, std::size_t block_size);

// Hands over the thread's `block`, which goes at `offset`, as described
// above; on return `block` is an empty one of the thread's. False when the
// output has stopped.
bool place_block(PlacedOutput& output, ByteBuffer& block, std::uint64_t offset);

// Stops the output: nothing more is written and every waiting thread goes.
void stop_placed(PlacedOutput& output);

// start_placed_output for a callable `write(const ByteBuffer&, offset) ->
// bool`, which must outlive the output's use.
template <class Write>
void start_placed_output(PlacedOutput& output, Write& write, std::size_t spare_blocks,
                         std::size_t block_size) {
  start_placed_output(
      output,
      [](void* context, const ByteBuffer& block, std::uint64_t offset) {
        return (*static_cast<Write*>(context))(block, offset);
      },
      &write, spare_blocks, block_size);
}

}  // namespace locatrix
