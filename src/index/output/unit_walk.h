// The walk of a unit's entries (entry_units.h) by one writing thread: the
// unit's hits joined into each word's numbers and handed to a sink, and
// the sink that formats them into the thread's block through the format
// (index_format.h). A sink has open(entry, word), which starts the entry
// of a word, numbers(entry, numbers, count) and close(entry), each false
// when the walk is to end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "index/output/entry_threads.h"

namespace locatrix {

// Walks the entries of `unit` in `partition`, passing to `sink` the
// opening of each entry it starts, its numbers a few at a time, and the
// closing of each entry it ends; false when the sink refused or the hits
// were lost.
template <class Sink>
bool walk_partition(WriteThread& thread, const EntryUnit& unit, std::size_t partition, Sink& sink) {
  SharedWrite& shared = *thread.shared;
  HitJoin& join = thread.join;
  join_hits(join, *shared.store, shared.wave, partition, *shared.chunk_offset, shared.window_bytes);
  const auto [partition_first, last] = partition_words(*shared.store, *shared.words, partition);
  const std::size_t first = partition == unit.partition ? unit.first_word : partition_first;
  std::uint64_t numbers[STEP_NUMBERS];
  for (std::size_t i = first; i < last; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    if (word == unit.end_word && unit.end_item == 0) break;
    const std::uint64_t end_item = word == unit.end_word ? unit.end_item : UINT64_MAX;
    EntryState entry;
    std::uint64_t item = 0;
    // The word's next numbers into `numbers`, none at number `limit`.
    const auto next_up_to = [&](std::uint64_t limit) {
      if (item >= limit) return std::size_t{0};
      const std::size_t given = next_pieces(
          join, word, numbers,
          static_cast<std::size_t>(std::min<std::uint64_t>(STEP_NUMBERS, limit - item)));
      item += given;
      return given;
    };
    if (word == unit.first_word && unit.first_item > 0) {
      // The numbers before the unit are the units' before it.
      while (next_up_to(unit.first_item) > 0) {
      }
      shared.format->resume_entry(entry, item > 0);
      if (item < unit.first_item) item = end_item;
    } else if (!sink.open(entry, word)) {
      return false;
    }
    while (const std::size_t given = next_up_to(end_item)) {
      if (!sink.numbers(entry, numbers, given)) return false;
    }
    if (end_item == UINT64_MAX && !sink.close(entry)) return false;
    if (output_stopped(*shared.output)) return false;
    if (word == unit.end_word) break;
  }
  if (join.failed) {
    lose_entries(shared);
    return false;
  }
  return true;
}

// Walks the entries of `unit`, partition by partition, as walk_partition
// does.
template <class Sink>
bool walk_unit(WriteThread& thread, const EntryUnit& unit, Sink& sink) {
  for (std::size_t p = unit.partition; p < unit.end_partition; ++p) {
    if (!walk_partition(thread, unit, p, sink)) return false;
  }
  return true;
}

// Formats the entries of a unit into the thread's block, passing it to
// pass_on(block, last) whenever it has less room than one step and at the
// end, which empties it.
template <class PassOn>
struct FormatSink {
  WriteThread& thread;
  PassOn& pass_on;
  IndexFormat& format = *thread.shared->format;
  bool formatted = true;

  bool keep_room() {
    return buffer_room(thread.block) >= STEP_ROOM || pass_on(thread.block, false);
  }
  bool open(EntryState& entry, std::uint32_t word) {
    if (!keep_room()) return false;
    formatted =
        formatted && format.open_entry(entry, thread.block, word_text(*thread.shared->words, word));
    return true;
  }
  // A step whose numbers outgrow the room goes on in a fresh block; one
  // that takes none in a fresh block loses the entries.
  bool numbers(EntryState& entry, const std::uint64_t* numbers, std::size_t count) {
    if (!keep_room()) return false;
    while (formatted) {
      const std::size_t taken = format.put_numbers(entry, thread.block, numbers, count);
      if (taken == count) break;
      if (taken == 0 && thread.block.used == 0) {
        formatted = false;
        break;
      }
      numbers += taken;
      count -= taken;
      if (!pass_on(thread.block, false)) return false;
    }
    return true;
  }
  bool close(const EntryState& entry) {
    if (!keep_room()) return false;
    formatted = formatted && format.close_entry(entry, thread.block);
    return true;
  }
};

// Formats `unit` into the thread's block as FormatSink does; false when
// pass_on did or the hits were lost.
template <class PassOn>
bool format_unit(WriteThread& thread, const EntryUnit& unit, PassOn pass_on) {
  FormatSink<PassOn> sink{thread, pass_on};
  if (!walk_unit(thread, unit, sink)) return false;
  if (!sink.formatted) {
    lose_entries(*thread.shared);
    return false;
  }
  return pass_on(thread.block, true);
}

}  // namespace locatrix
