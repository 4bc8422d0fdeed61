/*
 * A unit's walk runs twice over the same hits: through MeasureSink, which only adds up sizes, then
 * through format_unit, whose blocks are written. Both passes share `placement`, which holds
 * lengths until place_units turns them into offsets, so that call comes after every measure_unit
 * of its range and before any place_unit of it.
 */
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

bool start_placed(SharedWrite& shared, IndexWriter& index) {
  // Each thread writes its own blocks where they go: no block waits for a
  // turn.
  shared.index = &index;
  // One slot more than there are units, since place_unit reads the next slot as its unit's end.
  shared.placement.assign(shared.plan.units.size() + 1, 0);
  shared.span_start = placed_text_start(index);
  return !index.failed;
}

bool measure_unit(WriteThread& thread, std::size_t u) {
  SharedWrite& shared = *thread.shared;
  MeasureSink sink{*shared.words, *shared.format};
  if (!walk_unit(thread, shared.plan.units[u], sink)) return false;
  shared.placement[u] = sink.bytes;
  return true;
}

// Lengths 10, 0, 5 from offset 100 become 100, 110, 110, with 115 in slot `end`. Measuring unit
// `end` overwrites that slot, so unit `end` - 1 must be placed before then.
std::uint64_t place_units(SharedWrite& shared, std::size_t first, std::size_t end,
                          std::uint64_t offset) {
  for (std::size_t u = first; u < end; ++u) {
    const std::uint64_t length = shared.placement[u];
    shared.placement[u] = offset;
    offset += length;
  }
  shared.placement[end] = offset;
  return offset;
}

bool place_unit(WriteThread& thread, std::size_t u) {
  SharedWrite& shared = *thread.shared;
  const std::uint64_t offset = shared.placement[u];
  const std::uint64_t end = shared.placement[u + 1];
  std::uint64_t written = 0;
  const bool placed = format_unit(thread, shared.plan.units[u], [&](ByteBuffer& block, bool) {
    if (block.used == 0) return true;
    // Checked before the write, so a text longer than measured never runs into the next unit's
    // bytes.
    if (written + block.used > end - offset) {
      lose_entries(shared);
      return false;
    }
    if (!write_index_at(*shared.index, block.bytes.get(), block.used, offset + written)) {
      shared.write_failed = true;
      stop_all(shared);
      return false;
    }
    written += block.used;
    {
      // `written` is this call's own, but the threads share the total.
      const std::lock_guard<std::mutex> guard(shared.placed_lock);
      shared.placed_bytes += block.used;
      note_placed(*shared.index, shared.span_start, shared.placed_bytes);
    }
    block.used = 0;
    return true;
  });
  // A shorter text would leave a gap before the next unit.
  if (placed && written != end - offset) {
    lose_entries(shared);
    return false;
  }
  return placed;
}

}  // namespace locatrix
