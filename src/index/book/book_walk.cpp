#include "index/book/book_walk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "index/book/heading_record.h"
#include "index/book/number_lists.h"
#include "index/hits/varint.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

// What a step weighs besides its lists' bytes, so that a unit of many
// entries without numbers is cut too.
constexpr std::size_t STEP_WEIGHT = 64;

// The most bytes of text a byte of a list becomes, roughly: a number of
// one byte written as ", 99" with its escapes.
constexpr std::size_t TEXT_PER_LIST_BYTE = 8;

// An entry's texts, shared by the steps that write it.
struct Heading {
  std::vector<std::string> levels;
  std::vector<std::string> see;
  std::vector<std::string> see_also;
  std::vector<std::string> searches;
};

// A part of the book a format writes in its calls: a group's beginning,
// an entry, a parent, or a part of an entry's numbers.
struct Step {
  bool group = false;
  std::string label;  // of a group
  bool symbols = false;
  std::shared_ptr<const Heading> heading;
  std::size_t depth = 0;  // the levels shown
  bool parent = false;    // a parent: no numbers, no targets, no searches
  bool opens = true;      // the entry opens here
  bool closes = true;     // ... and closes here
  std::vector<NumberList> lists;
};

// Steps written by one thread through a copy of the format, and the
// headings left out among them.
struct Unit {
  std::unique_ptr<BookFormat> format;
  std::vector<Step> steps;
  std::vector<std::string> not_found;
  std::size_t weight = 0;
  std::string out;
  bool done = false;
  bool failed = false;
  // What writing it needs, kept with the unit for the next: the threads
  // share the allocator, which they would queue for.
  NumberMerge merge;
  std::vector<std::string_view> levels;
  std::vector<std::string_view> see;
  std::vector<std::string_view> see_also;
  std::vector<std::string_view> searches;
};

// The units between the walk and the threads that write them. Any thread
// that finishes a unit writes the units done at the front, in order, one
// thread at a time (`writing`): the bytes to the index file and the
// headings left out to the walk's not_found.
struct Pipeline {
  const BookWalk* walk = nullptr;
  BookSpill* numbers = nullptr;
  IndexWriter* index = nullptr;
  std::size_t window = 1;  // units waiting at most
  std::mutex lock;
  std::condition_variable work;             // a unit to take, or the end: for the writing threads
  std::condition_variable written;          // room for a unit, or a stop: for the walk
  std::deque<std::unique_ptr<Unit>> units;  // the first is written next
  std::uint64_t first = 0;                  // the first unit's number
  std::uint64_t next_take = 0;              // the number of the next unit no thread has taken
  bool writing = false;                     // a thread writes the units at the front
  bool closed = false;                      // no more units come
  bool stopped = false;                     // a unit failed, or the walk did
  // Units written, kept with their room for the next ones: fresh memory
  // for every unit would cost page faults that the threads queue for.
  std::vector<std::unique_ptr<Unit>> spare;
};

std::span<const std::string_view> views_of(std::vector<std::string_view>& views,
                                           const std::vector<std::string>& texts,
                                           std::size_t count) {
  views.assign(texts.begin(), texts.begin() + static_cast<long>(count));
  return views;
}

// Writes `unit` through its format.
void write_unit(Unit& unit, BookSpill& numbers, const BookWalk& walk) {
  BookFormat& format = *unit.format;
  std::vector<std::string_view>& levels = unit.levels;
  std::vector<std::string_view>& see = unit.see;
  std::vector<std::string_view>& see_also = unit.see_also;
  std::vector<std::string_view>& searches = unit.searches;
  NumberMerge& merge = unit.merge;
  char digits[PAGE_DIGITS];
  const std::size_t read_share = walk.read_share / std::max<std::size_t>(walk.threads, 1);
  for (const Step& step : unit.steps) {
    if (step.group) {
      format.begin_group(unit.out, BookGroup{step.label, step.symbols});
      continue;
    }
    const Heading& heading = *step.heading;
    if (step.opens) format.open_entry(unit.out, views_of(levels, heading.levels, step.depth));
    if (!step.lists.empty()) {
      if (!start_number_merge(numbers, step.lists, read_share, merge)) {
        unit.failed = true;
        return;
      }
      std::uint64_t number = 0;
      while (next_merged_number(merge, number)) {
        format.put_number(unit.out, page_text(walk.pages, number, digits));
      }
      if (merge.failed) {
        unit.failed = true;
        return;
      }
    }
    if (!step.closes) continue;
    if (step.parent) {
      format.close_entry(unit.out, {}, {}, {});
    } else {
      format.close_entry(unit.out, views_of(see, heading.see, heading.see.size()),
                         views_of(see_also, heading.see_also, heading.see_also.size()),
                         views_of(searches, heading.searches, heading.searches.size()));
    }
  }
}

// Takes the next unit no thread has taken, when there is one; the lock is
// held.
Unit* take_unit(Pipeline& pipeline) {
  if (pipeline.next_take == pipeline.first + pipeline.units.size()) return nullptr;
  return pipeline.units[pipeline.next_take++ - pipeline.first].get();
}

// Writes the units done at the front of the pipeline, in order, unless
// another thread is at it; a failed one stops the pipeline.
void write_ready(Pipeline& pipeline) {
  std::unique_lock<std::mutex> guard(pipeline.lock);
  if (pipeline.writing) return;
  pipeline.writing = true;
  while (!pipeline.stopped && !pipeline.units.empty() && pipeline.units.front()->done) {
    std::unique_ptr<Unit> unit = std::move(pipeline.units.front());
    pipeline.units.pop_front();
    ++pipeline.first;
    guard.unlock();
    bool failed = unit->failed;
    // Memory that runs out here fails the book, as in the unit.
    try {
      if (!failed) {
        append_text(*pipeline.index, unit->out);
        for (const std::string& heading : unit->not_found) pipeline.walk->not_found(heading);
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    unit->steps.clear();
    unit->not_found.clear();
    unit->out.clear();
    unit->weight = 0;
    unit->done = false;
    guard.lock();
    if (failed) pipeline.stopped = true;
    if (pipeline.spare.size() < pipeline.window) pipeline.spare.push_back(std::move(unit));
  }
  pipeline.writing = false;
  const bool stopped = pipeline.stopped;
  guard.unlock();
  pipeline.written.notify_one();
  if (stopped) pipeline.work.notify_all();
}

// Writes `unit`, marks it done, and writes the units ready; a unit whose
// memory ran out is done and failed.
void finish_unit(Pipeline& pipeline, Unit& unit) {
  try {
    write_unit(unit, *pipeline.numbers, *pipeline.walk);
  } catch (const std::bad_alloc&) {
    unit.failed = true;
  }
  {
    const std::lock_guard<std::mutex> guard(pipeline.lock);
    unit.done = true;
  }
  write_ready(pipeline);
}

// A writing thread's part: the units as they come, until they end.
void write_units(Pipeline& pipeline) {
  for (;;) {
    Unit* unit = nullptr;
    {
      std::unique_lock<std::mutex> guard(pipeline.lock);
      pipeline.work.wait(guard, [&] {
        return pipeline.stopped || pipeline.closed ||
               pipeline.next_take < pipeline.first + pipeline.units.size();
      });
      if (pipeline.stopped) return;
      unit = take_unit(pipeline);
      if (unit == nullptr) return;  // closed, and every unit taken
    }
    finish_unit(pipeline, *unit);
  }
}

// Waits until at most `most` units wait in the pipeline, writing units
// meanwhile; false when it stopped.
bool wait_for_room(Pipeline& pipeline, std::size_t most) {
  std::unique_lock<std::mutex> guard(pipeline.lock);
  while (!pipeline.stopped && pipeline.units.size() > most) {
    if (Unit* unit = take_unit(pipeline)) {
      guard.unlock();
      finish_unit(pipeline, *unit);
      guard.lock();
      continue;
    }
    pipeline.written.wait(guard);
  }
  return !pipeline.stopped;
}

// What the walk has reached.
struct Walker {
  const BookWalk* walk = nullptr;
  Pipeline* pipeline = nullptr;
  std::unique_ptr<Unit> current;  // the unit being filled
  std::string scratch;            // what the structure's format writes, dropped
  std::vector<std::string_view> views;
  std::vector<std::string> levels;  // of the entry written last
  bool has_group = false;
  std::string group_key;  // of the group begun last
  bool failed = false;
};

// A unit to fill, from the structure's state now.
std::unique_ptr<Unit> next_unit(Walker& walker) {
  std::unique_ptr<Unit> unit;
  {
    const std::lock_guard<std::mutex> guard(walker.pipeline->lock);
    std::vector<std::unique_ptr<Unit>>& spare = walker.pipeline->spare;
    if (!spare.empty()) {
      unit = std::move(spare.back());
      spare.pop_back();
    }
  }
  if (unit == nullptr) unit = std::make_unique<Unit>();
  unit->format = walker.walk->format->clone();
  return unit;
}

// Hands the current unit to the threads and starts the next from the
// structure's state.
void seal(Walker& walker) {
  Pipeline& pipeline = *walker.pipeline;
  if (!walker.current->steps.empty() || !walker.current->not_found.empty()) {
    {
      const std::lock_guard<std::mutex> guard(pipeline.lock);
      pipeline.units.push_back(std::move(walker.current));
    }
    pipeline.work.notify_one();
  }
  walker.current = next_unit(walker);
  if (!walker.failed) walker.failed = !wait_for_room(pipeline, pipeline.window);
}

void add_step(Walker& walker, Step step) {
  std::size_t weight = STEP_WEIGHT;
  for (const NumberList& list : step.lists) weight += list.size;
  walker.current->steps.push_back(std::move(step));
  walker.current->weight += weight;
  if (walker.current->weight >= UNIT_LIST_BYTES) seal(walker);
}

// Begins the group `record` names unless it is the one begun last.
void enter_group(Walker& walker, const HeadingRecord& record) {
  if (walker.has_group && record.group_key == walker.group_key) return;
  walker.has_group = true;
  walker.group_key = record.group_key;
  walker.walk->format->begin_group(walker.scratch,
                                   BookGroup{record.group_label, record.group_symbols});
  walker.scratch.clear();
  Step step;
  step.group = true;
  step.label = record.group_label;
  step.symbols = record.group_symbols;
  add_step(walker, std::move(step));
}

// The first `count` numbers of `list`; fewer when it has fewer.
std::vector<std::uint64_t> first_numbers(const BookSpill& numbers, const NumberList& list,
                                         std::size_t count) {
  std::vector<std::uint64_t> first;
  SpillReader reader = read_spill_range(numbers, list.at, list.at + list.size, MAX_VARINT_BYTES);
  std::uint64_t value = list.base;
  std::uint64_t gap = 0;
  while (first.size() < count && !reader_done(reader) && next_spill_varint(reader, gap)) {
    value += gap;
    first.push_back(value);
  }
  return first;
}

// The gathered lines of one heading, in room kept from one heading to the
// next.
struct Entry {
  HeadingRecord first;  // the first line's record: its key, levels and group
  std::vector<std::string> see;
  std::vector<std::string> see_also;
  std::vector<std::string> searches;
  std::vector<NumberList> lists;
  std::vector<NumberCut> cuts;  // of its one list
};

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

void gather(Entry& entry, const HeadingRecord& record) {
  for (const std::string& target : record.see) add_once(entry.see, target);
  for (const std::string& target : record.see_also) add_once(entry.see_also, target);
  if (!record.search.empty()) add_once(entry.searches, record.search);
  if (record.numbers.size > 0) {
    entry.lists.push_back(record.numbers);
    entry.cuts = record.cuts;
  }
}

// The targets and searches of `heading` as views, for a closing.
struct Closing {
  std::vector<std::string_view> see;
  std::vector<std::string_view> see_also;
  std::vector<std::string_view> searches;

  explicit Closing(const Heading& heading)
      : see(heading.see.begin(), heading.see.end()),
        see_also(heading.see_also.begin(), heading.see_also.end()),
        searches(heading.searches.begin(), heading.searches.end()) {}
};

// Writes `entry` after the parents it needs. The structure's format is
// given each step's calls before the step goes to a unit, so that a unit
// begun after it starts from the state after it; an entry cut at its
// list's cuts has its parts after the first written from the structure's
// state after its first two numbers.
void write_entry(Walker& walker, Entry& entry) {
  BookFormat& structure = *walker.walk->format;
  auto heading = std::make_shared<Heading>();
  heading->levels = entry.first.levels;
  heading->see = entry.see;
  heading->see_also = entry.see_also;
  heading->searches = entry.searches;
  const std::vector<std::string>& levels = heading->levels;
  std::size_t same = 0;
  while (same + 1 < levels.size() && same < walker.levels.size() &&
         walker.levels[same] == levels[same]) {
    ++same;
  }
  enter_group(walker, entry.first);
  for (std::size_t depth = same + 1; depth < levels.size(); ++depth) {
    structure.open_entry(walker.scratch, views_of(walker.views, levels, depth));
    structure.close_entry(walker.scratch, {}, {}, {});
    walker.scratch.clear();
    Step parent;
    parent.heading = heading;
    parent.depth = depth;
    parent.parent = true;
    add_step(walker, std::move(parent));
  }
  walker.levels = levels;
  const Closing closing(*heading);
  Step step;
  step.heading = heading;
  step.depth = levels.size();
  structure.open_entry(walker.scratch, views_of(walker.views, levels, levels.size()));
  const bool cut = entry.lists.size() == 1 && !entry.cuts.empty() && !walker.walk->ranges;
  if (!cut) {
    structure.close_entry(walker.scratch, closing.see, closing.see_also, closing.searches);
    walker.scratch.clear();
    step.lists = entry.lists;
    add_step(walker, std::move(step));
    return;
  }
  const NumberList list = entry.lists.front();
  char digits[PAGE_DIGITS];
  for (const std::uint64_t number : first_numbers(*walker.pipeline->numbers, list, 2)) {
    structure.put_number(walker.scratch, page_text(walker.walk->pages, number, digits));
  }
  walker.scratch.clear();
  std::uint64_t from = 0;
  std::uint64_t base = list.base;
  for (std::size_t part = 0; part <= entry.cuts.size(); ++part) {
    const bool last = part == entry.cuts.size();
    const std::uint64_t to = last ? list.size : entry.cuts[part].at;
    Step piece = step;
    piece.opens = part == 0;
    piece.closes = last;
    piece.lists = {NumberList{list.at + from, to - from, base}};
    if (part > 0) seal(walker);
    if (last) {
      structure.close_entry(walker.scratch, closing.see, closing.see_also, closing.searches);
      walker.scratch.clear();
    }
    add_step(walker, std::move(piece));
    if (!last) {
      from = to;
      base = entry.cuts[part].before;
    }
  }
}

std::string joined(const std::vector<std::string>& levels) {
  std::string heading;
  for (const std::string& level : levels) {
    if (!heading.empty()) heading += ": ";
    heading += level;
  }
  return heading;
}

// Writes `entry`, or names it when it is left out.
void finish_entry(Walker& walker, Entry& entry) {
  if (entry.lists.empty() && entry.see.empty() && entry.see_also.empty()) {
    walker.current->not_found.push_back(joined(entry.first.levels));
    return;
  }
  // Lists beyond what a unit's readers take are merged first, with no unit
  // reading the numbers meanwhile.
  if (entry.lists.size() > MAX_NUMBER_LISTS) {
    seal(walker);
    walker.failed =
        walker.failed || !wait_for_room(*walker.pipeline, 0) ||
        !reduce_number_lists(*walker.pipeline->numbers, entry.lists, walker.walk->read_share);
    if (walker.failed) return;
  }
  write_entry(walker, entry);
}

// Starts `entry` from the line `record`, which is left holding what the
// entry held before.
void start_entry(Entry& entry, HeadingRecord& record) {
  entry.see.clear();
  entry.see_also.clear();
  entry.searches.clear();
  entry.lists.clear();
  entry.cuts.clear();
  gather(entry, record);
  std::swap(entry.first, record);
}

// The walk on the calling thread: reads the records, decides the book's
// structure and hands its units on; false when a record or a unit failed.
bool walk_records(Walker& walker, SortedRecords& sorted) {
  Entry entry;
  bool has_entry = false;
  HeadingRecord record;
  std::string_view bytes;
  while (!walker.failed && !walker.pipeline->index->failed && next_sorted(sorted, bytes)) {
    if (!decode_record(bytes, record)) return false;
    if (has_entry && record.key == entry.first.key) {
      gather(entry, record);
      continue;
    }
    if (has_entry) finish_entry(walker, entry);
    start_entry(entry, record);
    has_entry = true;
  }
  if (sorted.failed) return false;
  if (has_entry && !walker.failed) finish_entry(walker, entry);
  seal(walker);
  return !walker.failed;
}

}  // namespace

std::size_t book_walk_bytes(std::size_t threads) {
  return std::max<std::size_t>(threads, 1) * UNITS_PER_THREAD *
         (sizeof(Unit) + TEXT_PER_LIST_BYTE * UNIT_LIST_BYTES);
}

bool write_book(SortedRecords& sorted, BookSpill& numbers, const BookWalk& walk,
                IndexWriter& index) {
  std::string text;
  walk.format->begin(text, walk.document_name);
  append_text(index, text);
  Pipeline pipeline;
  pipeline.walk = &walk;
  pipeline.numbers = &numbers;
  pipeline.index = &index;
  pipeline.window = std::max<std::size_t>(walk.threads, 1) * UNITS_PER_THREAD;
  // Room for every unit kept, so that the threads keep them without
  // allocating.
  pipeline.spare.reserve(pipeline.window);
  Walker walker;
  walker.walk = &walk;
  walker.pipeline = &pipeline;
  walker.current = next_unit(walker);
  bool walked = false;
  auto job = [&](const TeamMember& member) {
    if (member.index != 0) {
      write_units(pipeline);
      return;
    }
    try {
      walked = walk_records(walker, sorted) && wait_for_room(pipeline, 0);
    } catch (const std::bad_alloc&) {
      walked = false;
    }
    {
      const std::lock_guard<std::mutex> guard(pipeline.lock);
      pipeline.closed = true;
      pipeline.stopped = pipeline.stopped || !walked;
    }
    pipeline.work.notify_all();
  };
  run_team(walk.threads, job);
  if (!walked) return false;
  text.clear();
  walk.format->end(text);
  append_text(index, text);
  return true;
}

}  // namespace locatrix
