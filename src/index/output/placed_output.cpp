#include "index/output/placed_output.h"

#include <utility>

namespace locatrix {
namespace {

// With the lock held and no one writing: writes `own` at `offset` when
// given, then the queued blocks, with the lock released, until none is
// queued; gives the queued ones back to the free ones. Stops the output at
// the first failed write, and writes nothing more once it has stopped.
void write_queued(PlacedOutput& output, std::unique_lock<std::mutex>& guard, ByteBuffer* own,
                  std::uint64_t offset) {
  output.writing = true;
  bool written = true;
  const auto write = [&](ByteBuffer& block, std::uint64_t at) {
    written = written && !output.stopped && output.write(output.context, block, at);
    block.used = 0;
  };
  while (own != nullptr || !output.queued.empty()) {
    // Both have room for every spare block, so the swap allocates nothing.
    output.taken.swap(output.queued);
    guard.unlock();
    if (own != nullptr) write(*own, offset);
    own = nullptr;
    for (PlacedBlock& placed : output.taken) write(placed.block, placed.offset);
    guard.lock();
    for (PlacedBlock& placed : output.taken) output.free_blocks.push_back(std::move(placed.block));
    output.taken.clear();
    if (!written) {
      output.failed = true;
      output.stopped = true;
    }
    output.changed.notify_all();
    if (output.stopped) output.queued.clear();
  }
  output.writing = false;
  output.changed.notify_all();
}

}  // namespace

void start_placed_output(PlacedOutput& output, PlacedWrite write, void* context,
                         std::size_t spare_blocks, std::size_t block_size) {
  output.write = write;
  output.context = context;
  output.queued.reserve(spare_blocks);
  output.taken.reserve(spare_blocks);
  output.free_blocks.reserve(spare_blocks);
  for (std::size_t i = 0; i < spare_blocks; ++i) {
    ByteBuffer block = make_buffer(block_size);
    if (block.bytes == nullptr) break;
    output.free_blocks.push_back(std::move(block));
  }
}

bool place_block(PlacedOutput& output, ByteBuffer& block, std::uint64_t offset) {
  std::unique_lock<std::mutex> guard(output.lock);
  for (;;) {
    if (output.stopped) return false;
    if (!output.writing) {
      write_queued(output, guard, &block, offset);
      return !output.stopped;
    }
    if (!output.free_blocks.empty()) {
      output.queued.push_back(PlacedBlock{std::move(block), offset});
      block = std::move(output.free_blocks.back());
      output.free_blocks.pop_back();
      return true;
    }
    output.changed.wait(guard);
  }
}

void stop_placed(PlacedOutput& output) {
  {
    const std::lock_guard<std::mutex> guard(output.lock);
    output.stopped = true;
  }
  output.changed.notify_all();
}

}  // namespace locatrix
