#include "index/output/ordered_output.h"

#include <utility>

namespace locatrix {
namespace {

// With the lock held and no one writing: writes `blocks`, then `last` when
// given, with the lock released; empties them and gives `blocks` back to
// the free ones. Stops the output at the first failed write, and writes
// nothing more once it has stopped.
void write_blocks(OrderedOutput& output, std::unique_lock<std::mutex>& guard,
                  std::vector<ByteBuffer>& blocks, ByteBuffer* last) {
  output.writing = true;
  guard.unlock();
  bool written = true;
  const auto write = [&](ByteBuffer& block) {
    written = written && !output.stopped && output.write(output.context, block);
    block.used = 0;
  };
  for (ByteBuffer& block : blocks) write(block);
  if (last != nullptr) write(*last);
  guard.lock();
  output.writing = false;
  for (ByteBuffer& block : blocks) output.free_blocks.push_back(std::move(block));
  // Their place goes too: the blocks are among the free ones again.
  blocks = std::vector<ByteBuffer>();
  if (!written) output.stopped = true;
  output.changed.notify_all();
}

// With the lock held: writes what the partitions whose turn it is have
// queued and moves the turn past those that are finished.
void drain(OrderedOutput& output, std::unique_lock<std::mutex>& guard) {
  while (!output.writing && !output.stopped && output.turn < output.queued.size()) {
    std::vector<ByteBuffer>& queued = output.queued[output.turn];
    if (!queued.empty()) {
      std::vector<ByteBuffer> blocks = std::move(queued);
      queued.clear();
      write_blocks(output, guard, blocks, nullptr);
    } else if (output.finished[output.turn] != 0) {
      ++output.turn;
      output.changed.notify_all();
    } else {
      break;
    }
  }
}

}  // namespace

void start_output(OrderedOutput& output, std::size_t partitions, BlockWrite write, void* context) {
  output.write = write;
  output.context = context;
  output.queued.resize(partitions);
  output.finished.assign(partitions, 0);
}

void add_free_block(OrderedOutput& output, ByteBuffer block) {
  const std::lock_guard<std::mutex> guard(output.lock);
  output.free_blocks.push_back(std::move(block));
}

bool hand_over(OrderedOutput& output, std::size_t partition, ByteBuffer& block, bool last) {
  std::unique_lock<std::mutex> guard(output.lock);
  for (;;) {
    if (output.stopped) return false;
    if (partition == output.turn && !output.writing) {
      std::vector<ByteBuffer> blocks = std::move(output.queued[partition]);
      output.queued[partition].clear();
      write_blocks(output, guard, blocks, &block);
      if (output.stopped) return false;
      if (last) output.finished[partition] = 1;
      drain(output, guard);
      return !output.stopped;
    }
    if (partition != output.turn && !output.free_blocks.empty()) {
      output.queued[partition].push_back(std::move(block));
      block = std::move(output.free_blocks.back());
      output.free_blocks.pop_back();
      if (last) output.finished[partition] = 1;
      return true;
    }
    output.changed.wait(guard);
  }
}

bool wait_for_turn(OrderedOutput& output, std::size_t end) {
  std::unique_lock<std::mutex> guard(output.lock);
  output.changed.wait(guard, [&] { return output.stopped || output.turn >= end; });
  return !output.stopped;
}

void stop_output(OrderedOutput& output) {
  {
    const std::lock_guard<std::mutex> guard(output.lock);
    output.stopped = true;
  }
  output.changed.notify_all();
}

bool output_stopped(const OrderedOutput& output) { return output.stopped; }

}  // namespace locatrix
