#include "index/output/entry_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "index/hits/hit_join.h"
#include "index/hits/waves.h"
#include "index/output/entry_format.h"
#include "index/output/ordered_output.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// Line numbers taken from the join at a time.
constexpr std::size_t NUMBERS_AT_A_TIME = 512;

// Room a block keeps for one step: a word's opening or a handful of line
// numbers.
constexpr std::size_t STEP_ROOM = std::size_t{16} * 1024;
static_assert(STEP_ROOM >= NUMBERS_AT_A_TIME * MAX_NUMBER_BYTES);
static_assert(ENTRY_BUFFER_MIN / BLOCKS_PER_BUFFER >= STEP_ROOM);

// The blocks of a writing thread, the one it formats into included.
constexpr std::size_t THREAD_BLOCKS = ENTRY_BLOCKS * BLOCKS_PER_BUFFER;

// Bytes of entry text a byte of stored hits makes, about: a piece number
// takes one to three bytes as a gap and up to about eight as text.
constexpr std::size_t TEXT_PER_HIT_BYTE = 8;

// Bytes of an entry's text besides its word and its numbers, about: the
// blank line, the colon and the line ends, or "[not found]".
constexpr std::size_t OPENING_TEXT_BYTES = 16;

// How many times what the blocks of all writing threads hold a batch's
// text must be for the entries to be written at offsets.
constexpr std::size_t PLACED_TEXT_PER_BLOCK_BYTE = 4;

// A long entry is cut into units of SLICE_ITEMS line numbers or more, each
// starting a row, at most MAX_SLICES of them, so that several threads
// format it; only an entry of twice that is cut, and not in the ranges
// style, whose items span the numbers.
constexpr std::uint64_t SLICE_ITEMS = std::uint64_t{NUMBERS_PER_ROW} * 4096;
constexpr std::uint64_t MAX_SLICES = 16;

// The units a batch has at most beyond one a partition.
constexpr std::size_t MAX_EXTRA_UNITS = MAX_HEAVY_WORDS * (MAX_SLICES - 1);

// The windows of one thread's streamed runs, together.
constexpr std::size_t ENTRY_WINDOW_BYTES = std::size_t{64} * 1024;

// A stretch of entries that is formatted as one unit of the output: from
// line number `first_item` (counted from 0 in its entry) of word
// `first_word` to before number `end_item` of word `end_word` (with
// end_item 0, to before the word), in partitions [partition,
// end_partition). A unit that starts inside an entry starts at the first
// number of a row; one of several partitions holds them whole.
struct EntryUnit {
  std::size_t partition = 0;
  std::uint32_t first_word = 0;
  std::uint64_t first_item = 0;
  std::uint32_t end_word = 0;
  std::uint64_t end_item = 0;
  std::size_t end_partition = 0;
};

struct SharedWrite {
  const MatcherBuilder* builder = nullptr;
  const HitStore* store = nullptr;
  const std::vector<std::uint64_t>* chunk_offset = nullptr;
  OrderedOutput* output = nullptr;
  // The units of every partition in order, and the first unit of each
  // partition (and the end of the last); the threads take units, counted
  // by next_unit and ready_end.
  std::vector<EntryUnit> units;
  std::vector<std::size_t> unit_begin;
  HitWave wave;                  // the spilled hits of the partitions being written
  std::size_t wave_size = 0;     // bytes a wave may hold
  std::size_t window_bytes = 0;  // of one thread, for a streamed wave
  bool ranges = false;           // the entries in the ranges style
  std::mutex lock;
  std::condition_variable changed;  // a new wave, the end
  std::size_t next_unit = 0;        // the next to take, below ready_end
  std::size_t ready_end = 0;        // end of the wave that has been read in
  bool done = false;                // no more waves
  bool stop = false;                // the writing ends
  std::atomic<bool> lost{false};    // hits could not be read back
  // Text placed at offsets (index_writer.h), `index` set: each unit's text is
  // measured, then formatted and written at its offset.
  IndexWriter* index = nullptr;
  bool measuring = false;                // the units taken are measured, not written
  std::size_t finished = 0;              // units of the step done
  std::vector<std::uint64_t> placement;  // per unit: its length, then its offset
  std::atomic<bool> write_failed{false};
  std::mutex placed_lock;
  std::uint64_t span_start = 0;    // where the batch's entries begin
  std::uint64_t placed_bytes = 0;  // of them written so far
};

struct alignas(CACHE_LINE_SIZE) WriteThread {
  SharedWrite* shared = nullptr;
  ByteBuffer block;  // the one it formats into
  HitJoin join;
};

// Ends the writing: the output stops and threads waiting for a wave go.
void stop_all(SharedWrite& shared) {
  stop_output(*shared.output);
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.stop = true;
  }
  shared.changed.notify_all();
}

// Hits could not be read back or formatted: the entries are lost.
void lose_entries(SharedWrite& shared) {
  shared.lost = true;
  stop_all(shared);
}

// The word ids of `partition`.
std::pair<std::size_t, std::size_t> partition_words(const SharedWrite& shared,
                                                    std::size_t partition) {
  const std::size_t words = word_count(*shared.builder);
  const std::size_t first = partition * shared.store->partition_words;
  return {first, std::min(words, first + shared.store->partition_words)};
}

// About the bytes of text the entries of partition `p` make: its stored
// hits as text, and each word's opening.
std::uint64_t partition_text(const SharedWrite& shared, std::size_t p) {
  const HitStore& store = *shared.store;
  std::uint64_t hit_bytes = store.spilled_bytes.empty() ? 0 : store.spilled_bytes[p];
  for (const HitRun& run : store.runs) {
    if (!run.spilled) hit_bytes += run.part_start[p + 1] - run.part_start[p];
  }
  const auto [first, last] = partition_words(shared, p);
  const std::size_t word_bytes =
      first == last ? 0
                    : shared.builder->ends[last - 1] -
                          word_begin(*shared.builder, static_cast<std::uint32_t>(first));
  return hit_bytes * TEXT_PER_HIT_BYTE + word_bytes + (last - first) * OPENING_TEXT_BYTES;
}

// Cuts the partitions into units: for each heavy word of a partition
// (hits/hit_store.h) that may have 2 * SLICE_ITEMS numbers, a unit every
// `step` numbers of its entry, `step` whole rows, the last taking the rest
// of the partition. An estimate above the true count only leaves the last
// units of the entry empty. A partition without such a word is one unit,
// or joins the whole partitions before it in one wave (`wave_ends`) while
// their text stays within `unit_text`, so that a unit fills a block.
void plan_units(SharedWrite& shared, const std::vector<std::size_t>& wave_ends,
                std::uint64_t unit_text) {
  const HitStore& store = *shared.store;
  std::array<HeavyWord, MAX_HEAVY_WORDS> heavy = store.heavy;
  const std::size_t heavy_count = shared.ranges ? 0 : store.heavy_count;
  std::sort(heavy.begin(), heavy.begin() + heavy_count,
            [](const HeavyWord& a, const HeavyWord& b) { return a.word < b.word; });
  shared.units.clear();
  shared.units.reserve(store.partitions + MAX_EXTRA_UNITS);
  shared.unit_begin.assign(store.partitions + 1, 0);
  std::size_t h = 0;
  std::size_t wave = 0;
  bool can_join = false;          // the last unit is of whole partitions of this wave
  std::uint64_t joined_text = 0;  // ... and their text
  constexpr auto per_row = static_cast<std::uint64_t>(NUMBERS_PER_ROW);
  for (std::size_t p = 0; p < store.partitions; ++p) {
    if (p == wave_ends[wave]) {
      ++wave;
      can_join = false;
    }
    const auto [first, last] = partition_words(shared, p);
    EntryUnit unit{p,    static_cast<std::uint32_t>(first), 0, static_cast<std::uint32_t>(last), 0,
                   p + 1};
    shared.unit_begin[p] = shared.units.size();
    for (; h < heavy_count && heavy[h].word < last; ++h) {
      const HeavyWord& word = heavy[h];
      if (word.word < first || word.pieces < 2 * SLICE_ITEMS) continue;
      const std::uint64_t slices = std::min(MAX_SLICES, word.pieces / SLICE_ITEMS);
      const std::uint64_t step =
          ((word.pieces + slices - 1) / slices + per_row - 1) / per_row * per_row;
      for (std::uint64_t k = 1; k < slices; ++k) {
        unit.end_word = word.word;
        unit.end_item = k * step;
        shared.units.push_back(unit);
        unit = EntryUnit{p, word.word, k * step, static_cast<std::uint32_t>(last), 0, p + 1};
      }
    }
    if (shared.units.size() > shared.unit_begin[p]) {  // cut for a heavy word
      shared.units.push_back(unit);
      can_join = false;
      continue;
    }
    const std::uint64_t text = partition_text(shared, p);
    if (can_join && joined_text + text <= unit_text) {
      EntryUnit& joined = shared.units.back();
      joined.end_word = unit.end_word;
      joined.end_partition = p + 1;
      joined_text += text;
      shared.unit_begin[p] = shared.units.size() - 1;
      continue;
    }
    shared.units.push_back(unit);
    can_join = true;
    joined_text = text;
  }
  shared.unit_begin[store.partitions] = shared.units.size();
}

// Walks the entries of `unit` in `partition`, passing to `sink` the
// opening of each entry it starts, its line numbers a few at a time, and
// the closing of each entry it ends; false when the sink refused or the
// hits were lost.
template <class Sink>
bool walk_partition(WriteThread& thread, const EntryUnit& unit, std::size_t partition, Sink& sink) {
  SharedWrite& shared = *thread.shared;
  HitJoin& join = thread.join;
  join_hits(join, *shared.store, shared.wave, partition, *shared.chunk_offset, shared.window_bytes);
  const auto [partition_first, last] = partition_words(shared, partition);
  const std::size_t first = partition == unit.partition ? unit.first_word : partition_first;
  std::uint64_t numbers[NUMBERS_AT_A_TIME];
  for (std::size_t i = first; i < last; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    if (word == unit.end_word && unit.end_item == 0) break;
    const std::uint64_t end_item = word == unit.end_word ? unit.end_item : UINT64_MAX;
    EntryFormat entry{.ranges = shared.ranges};
    std::uint64_t item = 0;
    // The word's next numbers into `numbers`, none at number `limit`.
    const auto next_up_to = [&](std::uint64_t limit) {
      if (item >= limit) return std::size_t{0};
      const std::size_t given = next_pieces(
          join, word, numbers,
          static_cast<std::size_t>(std::min<std::uint64_t>(NUMBERS_AT_A_TIME, limit - item)));
      item += given;
      return given;
    };
    if (word == unit.first_word && unit.first_item > 0) {
      // The numbers before the unit are the units' before it.
      while (next_up_to(unit.first_item) > 0) {
      }
      entry.found = item > 0;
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
  bool formatted = true;

  bool keep_room() {
    return buffer_room(thread.block) >= STEP_ROOM || pass_on(thread.block, false);
  }
  bool open(EntryFormat& entry, std::uint32_t word) {
    if (!keep_room()) return false;
    formatted =
        formatted && begin_entry(entry, thread.block, word_text(*thread.shared->builder, word));
    return true;
  }
  bool numbers(EntryFormat& entry, const std::uint64_t* lines, std::size_t count) {
    if (!keep_room()) return false;
    formatted = formatted && add_line_numbers(entry, thread.block, lines, count) == count;
    return true;
  }
  bool close(const EntryFormat& entry) {
    if (!keep_room()) return false;
    formatted = formatted && end_entry(entry, thread.block);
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

// Formats unit `u` into blocks handed over to the ordered output.
bool write_unit(WriteThread& thread, std::size_t u) {
  OrderedOutput& output = *thread.shared->output;
  return format_unit(thread, thread.shared->units[u], [&](ByteBuffer& block, bool last) {
    return hand_over(output, u, block, last);
  });
}

// The length of a unit's text.
struct MeasureSink {
  const MatcherBuilder& builder;
  std::uint64_t bytes = 0;

  bool open(EntryFormat&, std::uint32_t word) {
    bytes += opening_bytes(word_text(builder, word));
    return true;
  }
  bool numbers(EntryFormat& entry, const std::uint64_t* lines, std::size_t count) {
    bytes += measure_line_numbers(entry, lines, count);
    return true;
  }
  bool close(const EntryFormat& entry) {
    bytes += closing_bytes(entry);
    return true;
  }
};

// Sets the length of the text of unit `u` as its placement.
bool measure_unit(WriteThread& thread, std::size_t u) {
  SharedWrite& shared = *thread.shared;
  MeasureSink sink{*shared.builder};
  if (!walk_unit(thread, shared.units[u], sink)) return false;
  shared.placement[u] = sink.bytes;
  return true;
}

// Formats unit `u` and writes it at its placement, which its text must
// fill exactly.
bool place_unit(WriteThread& thread, std::size_t u) {
  SharedWrite& shared = *thread.shared;
  const std::uint64_t offset = shared.placement[u];
  const std::uint64_t end = shared.placement[u + 1];
  std::uint64_t written = 0;
  const bool placed = format_unit(thread, shared.units[u], [&](ByteBuffer& block, bool) {
    if (block.used == 0) return true;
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
      const std::lock_guard<std::mutex> guard(shared.placed_lock);
      shared.placed_bytes += block.used;
      note_placed(*shared.index, shared.span_start, shared.placed_bytes);
    }
    block.used = 0;
    return true;
  });
  if (placed && written != end - offset) {
    lose_entries(shared);
    return false;
  }
  return placed;
}

// Writes unit `u` as the step it was taken in asks: in order, or, with
// the text placed at offsets, measured or placed, counted done.
bool do_unit(WriteThread& thread, std::size_t u, bool measuring) {
  SharedWrite& shared = *thread.shared;
  if (shared.index == nullptr) return write_unit(thread, u);
  const bool done = measuring ? measure_unit(thread, u) : place_unit(thread, u);
  if (done) {
    const std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.finished;
  }
  shared.changed.notify_all();
  return done;
}

// Takes the units of each step as they come, until the last is done.
void take_units(WriteThread& thread) {
  SharedWrite& shared = *thread.shared;
  try {
    for (;;) {
      std::size_t unit = 0;
      bool measuring = false;
      {
        std::unique_lock<std::mutex> guard(shared.lock);
        shared.changed.wait(guard, [&] {
          return shared.stop || shared.done || shared.next_unit < shared.ready_end;
        });
        if (shared.stop || shared.done) return;
        unit = shared.next_unit++;
        measuring = shared.measuring;
      }
      if (!do_unit(thread, unit, measuring)) return;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
  }
}

// Opens a step over units [first, end) for every thread, takes part in it
// and waits until it is done: in order, until the units are in the index;
// placed, until each is measured or placed. False when the writing ended
// first.
bool run_step(WriteThread& thread, std::size_t first, std::size_t end, bool measuring) {
  SharedWrite& shared = *thread.shared;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.measuring = measuring;
    shared.finished = 0;
    shared.next_unit = first;
    shared.ready_end = end;
  }
  shared.changed.notify_all();
  for (;;) {
    std::size_t unit = 0;
    {
      const std::lock_guard<std::mutex> guard(shared.lock);
      if (shared.stop || output_stopped(*shared.output) || shared.next_unit >= end) break;
      unit = shared.next_unit++;
    }
    if (!do_unit(thread, unit, measuring)) return false;
  }
  if (shared.index == nullptr) return wait_for_turn(*shared.output, end);
  std::unique_lock<std::mutex> guard(shared.lock);
  shared.changed.wait(guard, [&] { return shared.stop || shared.finished == end - first; });
  return !shared.stop;
}

// The calling thread's part: reads each wave in and writes its units with
// the others; with the text placed at offsets it measures them first and
// gives each its offset.
void write_waves(WriteThread& thread, const std::vector<std::size_t>& wave_ends) {
  SharedWrite& shared = *thread.shared;
  try {
    std::size_t first = 0;
    std::uint64_t offset = shared.span_start;
    for (const std::size_t end : wave_ends) {
      if (!load_wave(*shared.store, first, end, shared.wave_size, shared.wave)) {
        lose_entries(shared);
        return;
      }
      const std::size_t units_first = shared.unit_begin[first];
      const std::size_t units_end = shared.unit_begin[end];
      if (shared.index != nullptr) {
        if (!run_step(thread, units_first, units_end, true)) return;
        for (std::size_t u = units_first; u < units_end; ++u) {
          const std::uint64_t length = shared.placement[u];
          shared.placement[u] = offset;
          offset += length;
        }
        shared.placement[units_end] = offset;
      }
      if (!run_step(thread, units_first, units_end, false)) return;
      first = end;
    }
  } catch (const std::bad_alloc&) {
    lose_entries(shared);
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    shared.done = true;
  }
  shared.changed.notify_all();
}

// Lets threads still waiting go once the calling thread is done.
void stop_all_if_unfinished(SharedWrite& shared) {
  bool unfinished = false;
  {
    const std::lock_guard<std::mutex> guard(shared.lock);
    unfinished = !shared.done;
  }
  if (unfinished) stop_all(shared);
}

}  // namespace

std::size_t entry_thread_bytes(std::size_t runs, std::size_t buffer_size) {
  // The thread, with the block it formats into.
  return sizeof(WriteThread) + team_member_bytes() +
         // The bytes of its blocks.
         ENTRY_BLOCKS * buffer_size +
         // Its spare blocks: in the free list, which has room for all of
         // them, and up to three times over in the queues, which grow by
         // doubling while the blocks pass through them.
         (THREAD_BLOCKS - 1) * 4 * sizeof(ByteBuffer) +
         // Its windows on streamed runs, and its join's cursors and the words they stand at.
         join_window_bytes(runs, ENTRY_WINDOW_BYTES) + join_bytes(runs);
}

std::size_t entry_shared_bytes(std::size_t partitions) {
  // Per unit: its queue, whether it is finished, its placement and where
  // it lies; per partition, where its wave ends and its first unit.
  return (partitions + MAX_EXTRA_UNITS + 1) * (sizeof(std::vector<ByteBuffer>) + sizeof(char) +
                                               sizeof(std::uint64_t) + sizeof(EntryUnit)) +
         (partitions + 1) * 2 * sizeof(std::size_t);
}

bool write_entries(IndexWriter& index, const MatcherBuilder& builder, const HitStore& store,
                   const std::vector<std::uint64_t>& chunk_offset, std::size_t threads,
                   std::size_t buffer_size, std::size_t wave_size, bool ranges,
                   EntryWriting writing) {
  auto to_index = [&index](const ByteBuffer& block) {
    append_buffered(index, block);
    return !index.failed;
  };
  SharedWrite shared;
  shared.builder = &builder;
  shared.store = &store;
  shared.ranges = ranges;
  const std::vector<std::size_t> wave_ends = plan_waves(store, wave_size);
  plan_units(shared, wave_ends, buffer_size / BLOCKS_PER_BUFFER);
  threads = std::clamp<std::size_t>(threads, 1, shared.units.size());
  const auto hit_bytes = static_cast<std::uint64_t>(store.memory_bytes) + store.spill_size;
  const bool placed = writes_at_offsets(index) &&
                      (writing == EntryWriting::at_offsets ||
                       (writing == EntryWriting::chosen &&
                        hit_bytes * TEXT_PER_HIT_BYTE > std::uint64_t{PLACED_TEXT_PER_BLOCK_BYTE} *
                                                            threads * ENTRY_BLOCKS * buffer_size));
  OrderedOutput output;
  if (!placed) start_output(output, shared.units.size(), to_index);
  shared.chunk_offset = &chunk_offset;
  shared.output = &output;
  shared.wave_size = wave_size;
  shared.window_bytes = ENTRY_WINDOW_BYTES;

  const std::size_t block_size = buffer_size / BLOCKS_PER_BUFFER;
  if (placed) {
    // Each thread writes its own blocks where they go: no block waits for
    // a turn.
    shared.index = &index;
    shared.placement.assign(shared.units.size() + 1, 0);
    shared.span_start = placed_text_start(index);
    if (index.failed) return true;
  } else {
    output.free_blocks.reserve((THREAD_BLOCKS - 1) * threads);
    for (std::size_t i = 0; i < (THREAD_BLOCKS - 1) * threads; ++i) {
      ByteBuffer block = make_buffer(block_size);
      if (block.bytes == nullptr) break;
      add_free_block(output, std::move(block));
    }
  }
  std::vector<WriteThread> workers(threads);
  for (WriteThread& worker : workers) worker.shared = &shared;
  workers[0].block = make_buffer(block_size);
  if (workers[0].block.bytes == nullptr) return false;
  // The others take units as they come, so fewer of them only slows
  // the writing down.
  std::size_t equipped = 1;
  for (; equipped < threads; ++equipped) {
    workers[equipped].block = make_buffer(block_size);
    if (workers[equipped].block.bytes == nullptr) break;
  }
  auto write = [&](const TeamMember& member) {
    if (member.index != 0) {
      take_units(workers[member.index]);
      return;
    }
    write_waves(workers[0], wave_ends);
    stop_all_if_unfinished(shared);
  };
  run_team(equipped, write);
  if (placed) {
    end_placed_text(index, shared.placement.back(),
                    shared.write_failed || shared.lost || !shared.done);
  }
  return !shared.lost;
}

}  // namespace locatrix
