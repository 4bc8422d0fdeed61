#include "index/output/placed_entries.h"

#include <mutex>

#include "index/output/unit_walk.h"

namespace locatrix {
namespace {

// The length of a unit's text.
struct MeasureSink {
  const WordTexts& words;
  const IndexFormat& format;
  std::uint64_t bytes = 0;

  bool open(EntryState&, std::uint32_t word) {
    bytes += format.opening_size(word_text(words, word));
    return true;
  }
  bool numbers(EntryState& entry, const std::uint64_t* numbers, std::size_t count) {
    bytes += format.numbers_size(entry, numbers, count);
    return true;
  }
  bool close(const EntryState& entry) {
    bytes += format.closing_size(entry);
    return true;
  }
};

}  // namespace

bool start_placed(SharedWrite& shared, IndexWriter& index, std::size_t spare_blocks,
                  std::size_t block_size) {
  shared.index = &index;
  shared.placement.assign(shared.plan.units.size() + 1, 0);
  shared.measured.assign(shared.plan.units.size(), 0);
  shared.lengths.assign(shared.plan.units.size(), 0);
  shared.span_start = placed_text_start(index);
  shared.next_offset = shared.span_start;
  shared.placement[0] = shared.span_start;
  const PlacedWrite to_index = [](void* context, const ByteBuffer& block, std::uint64_t offset) {
    SharedWrite& to = *static_cast<SharedWrite*>(context);
    if (!write_index_at(*to.index, block.bytes.get(), block.used, offset)) return false;
    to.placed_bytes += block.used;
    note_placed(*to.index, to.span_start, to.placed_bytes);
    return true;
  };
  start_placed_output(shared.placed, to_index, &shared, spare_blocks, block_size);
  return !index.failed;
}

bool measure_unit(WriteThread& thread, std::size_t u, std::uint64_t& length) {
  SharedWrite& shared = *thread.shared;
  MeasureSink sink{*shared.words, *shared.format};
  if (!walk_unit(thread, shared.plan.units[u], sink)) return false;
  length = sink.bytes;
  return true;
}

void note_measured(SharedWrite& shared, std::size_t u, std::uint64_t length) {
  bool placeable = false;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.lengths[u] = length;
    shared.measured[u] = 1;
    // Each offset is set once, before the unit it ends is taken to be
    // placed: placement[measured_end] already holds next_offset.
    while (shared.measured_end < shared.ready_end && shared.measured[shared.measured_end] != 0) {
      shared.next_offset += shared.lengths[shared.measured_end];
      ++shared.measured_end;
      shared.placement[shared.measured_end] = shared.next_offset;
      placeable = true;
    }
  }
  if (placeable) shared.changed.notify_all();
}

bool place_unit(WriteThread& thread, std::size_t u) {
  SharedWrite& shared = *thread.shared;
  const std::uint64_t offset = shared.placement[u];
  const std::uint64_t end = shared.placement[u + 1];
  std::uint64_t written = 0;
  const bool placed = format_unit(thread, shared.plan.units[u], [&](ByteBuffer& block, bool) {
    if (block.used == 0) return true;
    if (written + block.used > end - offset) {
      lose_entries(shared);
      return false;
    }
    const std::size_t length = block.used;
    if (!place_block(shared.placed, block, offset + written)) {
      if (shared.placed.failed) shared.write_failed = true;
      stop_all(shared);
      return false;
    }
    written += length;
    return true;
  });
  if (placed && written != end - offset) {
    lose_entries(shared);
    return false;
  }
  return placed;
}

}  // namespace locatrix
