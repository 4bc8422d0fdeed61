#include "index/book/concordance_pass.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "index/book/concordance_line.h"
#include "index/book/heading_record.h"
#include "index/hits/varint.h"
#include "index/match/case_fold.h"
#include "index/scan/document_chunks.h"
#include "index/text_match.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

constexpr std::size_t FIRST_LOOKUP = 0;
constexpr std::size_t CASE_LOOKUP = 1;

// A sink for put_varint that appends to a string.
struct StringSink {
  std::string& bytes;
  void put(unsigned char byte) { bytes.push_back(static_cast<char>(byte)); }
};

// The look-up that takes the search of `line` under `switches`, or
// BOOK_LOOKUPS for none.
std::size_t lookup_of(const ConcordanceLine& line, const RunSwitches& switches) {
  if (!is_searched(line)) return BOOK_LOOKUPS;
  if (!switches.whole_lines && line.search.size() > PIECE_MAX) return BOOK_LOOKUPS;
  const bool insensitive = switches.mode == CaseMode::insensitive;
  const bool folds = insensitive && switches.unicode_case;
  if (folds && line.case_sensitive) return CASE_LOOKUP;
  if (folds && trimmed(fold_case(line.search, FoldRules{.typographic = true})).empty()) {
    return BOOK_LOOKUPS;
  }
  return FIRST_LOOKUP;
}

// The checks the word of `line` needs in `lookup`.
std::uint8_t checks_of(const ConcordanceLine& line, const Lookup& lookup) {
  const RunSwitches& switches = lookup.switches;
  std::uint8_t flags = 0;
  if (line.whole_words && !switches.whole_words) flags |= CHECK_WHOLE;
  if (line.case_sensitive && switches.mode == CaseMode::insensitive && !switches.unicode_case) {
    flags |= CHECK_CASE;
  }
  return flags;
}

// Under whole words, the words of a look-up with checks are all checked
// whole.
void finish_checks(Lookup& lookup) {
  if (lookup.flags.empty() || !lookup.switches.whole_words) return;
  for (std::uint8_t& flags : lookup.flags) flags |= CHECK_WHOLE;
}

// Bytes of the words file a chunk takes, about.
constexpr std::uint64_t CHUNK_BYTES = std::uint64_t{16} * 1024;

// Bytes of records a chunk holds before it keeps what it has made: a
// chunk of one long line, or of a file that could not be cut, is kept a
// part at a time.
constexpr std::size_t CHUNK_HOLD_BYTES = std::size_t{1} << 20;

// Chunks taken but not yet kept, per thread.
constexpr std::size_t CHUNKS_PER_THREAD = 2;

// A bad line of a chunk: its number from the chunk's first line, from 1.
struct ChunkBadLine {
  std::uint64_t line = 0;
  std::string why;
};

// The searches of one look-up that a chunk's lines gave, in their order.
struct ChunkSearches {
  std::string searches;                // each search, a line feed after it
  std::vector<std::uint8_t> flags;     // per search
  bool checked = false;                // a flag is not 0
  std::string case_bytes;              // of the searches checked for case
  std::vector<std::size_t> case_ends;  // per search: case_bytes' size after it
  bool case_checked = false;
};

// What the lines of a chunk made, as it waits to be kept: the entries
// before its first bad line, and its bad lines.
struct ChunkOutput {
  std::uint64_t lines = 0;            // read so far
  std::string records;                // each record's size as a varint and its bytes
  std::vector<std::size_t> place_at;  // of each record's place in `records`
  ChunkSearches searches[BOOK_LOOKUPS];
  std::vector<ChunkBadLine> bad;
  bool unkeyed = false;      // ICU gave no key to one of its entries
  bool done = false;         // every line read
  bool ended_early = false;  // the text ended in it (a Ctrl-Z, a read that failed)
  int read_error = 0;
};

// Empties `output` for the next part, keeping its room.
void clear_output(ChunkOutput& output) {
  output.records.clear();
  output.place_at.clear();
  for (ChunkSearches& searches : output.searches) {
    searches.searches.clear();
    searches.flags.clear();
    searches.checked = false;
    searches.case_bytes.clear();
    searches.case_ends.clear();
    searches.case_checked = false;
  }
  output.bad.clear();
  output.unkeyed = false;
}

// Adds the search of `line` to `searches`, for `lookup`.
void add_chunk_search(ChunkSearches& searches, const Lookup& lookup, const ConcordanceLine& line) {
  searches.searches += line.search;
  searches.searches += '\n';
  const std::uint8_t flags = checks_of(line, lookup);
  searches.flags.push_back(flags);
  searches.checked = searches.checked || flags != 0;
  if ((flags & CHECK_CASE) != 0) {
    searches.case_bytes += line.search;
    searches.case_checked = true;
  }
  searches.case_ends.push_back(searches.case_bytes.size());
}

// Adds the searches of a chunk to `lookup` after its own, as add_search
// would one by one.
void keep_searches(Lookup& lookup, const ChunkSearches& searches) {
  append_spill(lookup.searches, searches.searches);
  // The flags of the words before the first one checked are made with it.
  if (searches.checked || !lookup.flags.empty()) {
    lookup.flags.resize(lookup.words, 0);
    lookup.flags.insert(lookup.flags.end(), searches.flags.begin(), searches.flags.end());
  }
  if (searches.case_checked && lookup.case_starts.empty()) {
    lookup.case_starts.assign(lookup.words + 1, 0);
  }
  if (!lookup.case_starts.empty()) {
    const std::size_t base = lookup.case_bytes.size();
    for (const std::size_t end : searches.case_ends) lookup.case_starts.push_back(base + end);
    lookup.case_bytes += searches.case_bytes;
  }
  lookup.words += searches.flags.size();
}

// What a thread needs to make a chunk's output, kept from line to line.
struct LineWork {
  std::string text;
  ConcordanceLine line;
  HeadingRecord record;
  LetterGroup group;
  std::string bytes;
  std::string why;
};

// Reads, checks and keys the line `work.text`, the chunk's `number`th,
// into `output`.
void work_line(LineWork& work, std::uint64_t number, const HeadingCollator& collator,
               const Lookup (&lookups)[BOOK_LOOKUPS], ChunkOutput& output) {
  work.why.clear();
  const ConcordanceStatus status = read_concordance_line(work.text, work.line, work.why);
  if (status == ConcordanceStatus::bad) {
    output.bad.push_back(ChunkBadLine{number, work.why});
    return;
  }
  // After a bad line nothing is kept, nor a failed key told.
  if (status != ConcordanceStatus::entry || !output.bad.empty() || output.unkeyed) return;
  ConcordanceLine& line = work.line;
  const std::size_t lookup = lookup_of(line, lookups[0].switches);
  HeadingRecord& record = work.record;
  if (!heading_key(collator, line.levels, record.key) ||
      !letter_group(collator, line.levels.front(), work.group)) {
    output.unkeyed = true;
    return;
  }
  record.group_key = work.group.key;
  record.group_label = work.group.label;
  record.group_symbols = work.group.symbols;
  // Swapped, so that the line's vectors keep their room for the next line.
  std::swap(record.levels, line.levels);
  std::swap(record.see, line.see);
  std::swap(record.see_also, line.see_also);
  if (is_searched(line)) {
    record.search = line.search;
  } else {
    record.search.clear();
  }
  record.lookup = lookup < BOOK_LOOKUPS ? static_cast<std::uint8_t>(lookup + 1) : NO_LOOKUP;
  work.bytes.clear();
  encode_line(record, work.bytes);
  std::string& records = output.records;
  StringSink sink{records};
  put_varint(sink, work.bytes.size());
  output.place_at.push_back(records.size() + record_place_offset(record));
  records += work.bytes;
  std::swap(record.levels, line.levels);
  std::swap(record.see, line.see);
  std::swap(record.see_also, line.see_also);
  if (lookup < BOOK_LOOKUPS) add_chunk_search(output.searches[lookup], lookups[lookup], line);
}

// The reading of the words file, shared by the threads: the chunks are
// taken in order, and kept in order by whichever thread finishes the one
// that is next.
struct ConcordanceReading {
  const std::vector<Chunk>* chunks = nullptr;
  std::string_view words_name;
  Concordance* concordance = nullptr;
  const std::function<void(const std::string&)>* bad_line = nullptr;
  std::vector<ChunkOutput> outputs;  // chunk c's at c % outputs.size()
  std::mutex lock;
  std::condition_variable kept_one;  // a chunk kept, or a stop
  std::size_t next_take = 0;         // the first chunk no thread has taken
  std::size_t next_keep = 0;         // the first chunk not wholly kept
  std::uint64_t lines_before = 0;    // in the chunks kept
  bool keeping = false;              // a thread keeps a chunk
  bool ended = false;                // a chunk kept ended the text: the rest are none of it
  int read_error = 0;                // of the read that ended it
  bool failed = false;               // ICU, a collation or memory failed: everything stops
};

// Keeps what `output` holds: its entries unless a bad line came before,
// then its bad lines told; false when one of its entries has no key. Only
// the thread keeping calls it.
bool keep_output(ConcordanceReading& reading, ChunkOutput& output) {
  Concordance& concordance = *reading.concordance;
  if (reading.ended) return true;
  if (concordance.bad_lines == 0) {
    if (output.unkeyed) return false;
    for (const std::size_t at : output.place_at) {
      write_record_place(output.records.data() + at, concordance.entries++);
    }
    append_spill(concordance.lines, output.records);
    for (std::size_t k = 0; k < BOOK_LOOKUPS; ++k) {
      keep_searches(concordance.lookups[k], output.searches[k]);
    }
  }
  for (const ChunkBadLine& bad : output.bad) {
    ++concordance.bad_lines;
    (*reading.bad_line)(
        bad_line_message(reading.words_name, reading.lines_before + bad.line, bad.why));
  }
  clear_output(output);
  return true;
}

// Keeps the chunks done at the front, in order, unless another thread is
// at it; the lock, held by `guard`, is let go while a chunk is kept.
void keep_ready(ConcordanceReading& reading, std::unique_lock<std::mutex>& guard) {
  if (reading.keeping) return;
  reading.keeping = true;
  const std::size_t slots = reading.outputs.size();
  while (!reading.failed && reading.next_keep < reading.chunks->size()) {
    ChunkOutput& output = reading.outputs[reading.next_keep % slots];
    if (!output.done) break;
    guard.unlock();
    const bool kept = keep_output(reading, output);
    guard.lock();
    if (!kept) reading.failed = true;
    if (!reading.ended && output.ended_early) {
      reading.ended = true;
      reading.read_error = output.read_error;
    }
    reading.lines_before += output.lines;
    output.done = false;
    ++reading.next_keep;
    reading.kept_one.notify_all();
  }
  reading.keeping = false;
  reading.kept_one.notify_all();
}

// Reads chunk `chunk` with `reader` into its output, which is kept a part
// at a time when it grows beyond CHUNK_HOLD_BYTES.
void read_chunk(ConcordanceReading& reading, std::size_t chunk, TextInput& reader, bool whole_file,
                LineWork& work, const HeadingCollator& collator) {
  ChunkOutput& output = reading.outputs[chunk % reading.outputs.size()];
  const Lookup(&lookups)[BOOK_LOOKUPS] = reading.concordance->lookups;
  if (!whole_file) {
    const Chunk& range = (*reading.chunks)[chunk];
    restrict_text(reader, range.begin, range.end);
  }
  std::uint64_t number = 0;
  while (read_words_line(reader, work.text, number)) {
    work_line(work, number, collator, lookups, output);
    if (output.records.size() < CHUNK_HOLD_BYTES) continue;
    std::unique_lock<std::mutex> guard(reading.lock);
    reading.kept_one.wait(
        guard, [&] { return reading.failed || (reading.next_keep == chunk && !reading.keeping); });
    if (reading.failed) return;
    reading.keeping = true;
    guard.unlock();
    const bool kept = keep_output(reading, output);
    guard.lock();
    reading.keeping = false;
    if (!kept) reading.failed = true;
    reading.kept_one.notify_all();
    if (reading.failed) return;
  }
  output.lines = number;
  output.read_error = reader.read_error;
  output.ended_early = ended_early(reader) || reader.read_error != 0;
}

// A thread's part: the next chunk not taken, while there is one, a stop
// aside.
void read_chunks(ConcordanceReading& reading, TextInput& reader, bool whole_file,
                 const HeadingCollator& collator) {
  LineWork work;
  for (;;) {
    std::size_t chunk = 0;
    {
      std::unique_lock<std::mutex> guard(reading.lock);
      reading.kept_one.wait(guard, [&] {
        return reading.failed || reading.next_take == reading.chunks->size() ||
               reading.next_take < reading.next_keep + reading.outputs.size();
      });
      if (reading.failed || reading.next_take == reading.chunks->size()) return;
      chunk = reading.next_take++;
      ChunkOutput& output = reading.outputs[chunk % reading.outputs.size()];
      output.lines = 0;
      output.ended_early = false;
      output.read_error = 0;
    }
    // The chunks after one that ended the text are none of it.
    bool skip = false;
    {
      const std::lock_guard<std::mutex> guard(reading.lock);
      skip = reading.ended;
    }
    if (!skip) read_chunk(reading, chunk, reader, whole_file, work, collator);
    std::unique_lock<std::mutex> guard(reading.lock);
    reading.outputs[chunk % reading.outputs.size()].done = true;
    keep_ready(reading, guard);
  }
}

// Stops the reading: a thread failed.
void stop_reading(ConcordanceReading& reading) {
  const std::lock_guard<std::mutex> guard(reading.lock);
  reading.failed = true;
  reading.kept_one.notify_all();
}

}  // namespace

ConcordanceRead read_concordance(TextInput& words, std::string_view words_name,
                                 const RunSwitches& switches, const CollateFunctions* functions,
                                 const std::string& locale, std::size_t threads,
                                 Concordance& concordance,
                                 const std::function<void(const std::string&)>& bad_line) {
  const bool large = words.regular && words.size >= PARALLEL_CONCORDANCE_BYTES;
  return read_concordance_chunks(words, words_name, switches, functions, locale,
                                 large ? threads : 1, CHUNK_BYTES, concordance, bad_line);
}

ConcordanceRead read_concordance_chunks(TextInput& words, std::string_view words_name,
                                        const RunSwitches& switches,
                                        const CollateFunctions* functions,
                                        const std::string& locale, std::size_t threads,
                                        std::uint64_t chunk_bytes, Concordance& concordance,
                                        const std::function<void(const std::string&)>& bad_line) {
  concordance.lookups[FIRST_LOOKUP].switches = switches;
  concordance.lookups[CASE_LOOKUP].switches = switches;
  concordance.lookups[CASE_LOOKUP].switches.mode = CaseMode::sensitive;
  // A file that is not regular cannot be shared: it is read as one chunk.
  const bool whole_file = !words.regular;
  const std::vector<Chunk> chunks =
      whole_file ? std::vector<Chunk>{Chunk{}} : cut_document(words, chunk_bytes);
  const std::size_t team = whole_file ? 1 : std::clamp<std::size_t>(threads, 1, chunks.size());
  ConcordanceReading reading;
  reading.chunks = &chunks;
  reading.words_name = words_name;
  reading.concordance = &concordance;
  reading.bad_line = &bad_line;
  reading.outputs.resize(team * CHUNKS_PER_THREAD);
  auto job = [&](const TeamMember&) {
    try {
      HeadingCollator collator;
      if (!open_heading_collator(functions, locale, collator)) {
        stop_reading(reading);
        return;
      }
      TextInput shared = whole_file ? TextInput{} : share_text(words);
      // A thread without a reader leaves its chunks to the others.
      if (!whole_file && is_failed(shared)) return;
      read_chunks(reading, whole_file ? words : shared, whole_file, collator);
    } catch (const std::bad_alloc&) {
      stop_reading(reading);
    }
  };
  run_team(team, job);
  if (reading.failed || reading.next_keep != chunks.size()) return ConcordanceRead::failed;
  if (reading.read_error != 0) {
    words.read_error = reading.read_error;
    return ConcordanceRead::read_failed;
  }
  if (concordance.bad_lines > 0) return ConcordanceRead::bad_lines;
  bool failed = concordance.lines.failed;
  for (Lookup& lookup : concordance.lookups) {
    finish_checks(lookup);
    failed = failed || lookup.searches.failed;
  }
  return failed ? ConcordanceRead::failed : ConcordanceRead::read;
}

WordChecks lookup_checks(const Lookup& lookup) {
  if (lookup.flags.empty()) return {};
  return WordChecks{lookup.flags.data(),
                    lookup.case_starts.empty() ? nullptr : lookup.case_starts.data(),
                    lookup.case_bytes.data()};
}

std::size_t lookup_check_bytes(const Lookup& lookup) {
  return lookup.flags.capacity() + lookup.case_starts.capacity() * sizeof(std::uint64_t) +
         lookup.case_bytes.capacity();
}

}  // namespace locatrix
