#include "index/book/concordance_pass.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "index/book/concordance_line.h"
#include "index/book/heading_record.h"
#include "index/hits/varint.h"
#include "index/match/case_fold.h"
#include "index/text_match.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

constexpr std::size_t FIRST_LOOKUP = 0;
constexpr std::size_t CASE_LOOKUP = 1;

// Lines of a batch at most, and bytes after which a batch takes no more.
constexpr std::size_t BATCH_LINES = 4096;
constexpr std::size_t BATCH_BYTES = std::size_t{1} << 20;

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

// Adds the search of `line` to `lookup` as its next word.
void add_search(Lookup& lookup, const ConcordanceLine& line) {
  append_spill(lookup.searches, line.search);
  put_spill_byte(lookup.searches, '\n');
  const std::uint8_t flags = checks_of(line, lookup);
  // The flags of the words before the first one checked are made with it.
  if (flags != 0 || !lookup.flags.empty()) {
    lookup.flags.resize(lookup.words, 0);
    lookup.flags.push_back(flags);
  }
  if ((flags & CHECK_CASE) != 0 && lookup.case_starts.empty()) {
    lookup.case_starts.assign(lookup.words + 1, 0);
  }
  if ((flags & CHECK_CASE) != 0) lookup.case_bytes += line.search;
  if (!lookup.case_starts.empty()) lookup.case_starts.push_back(lookup.case_bytes.size());
  ++lookup.words;
}

// Under whole words, the words of a look-up with checks are all checked
// whole.
void finish_checks(Lookup& lookup) {
  if (lookup.flags.empty() || !lookup.switches.whole_words) return;
  for (std::uint8_t& flags : lookup.flags) flags |= CHECK_WHOLE;
}

// A line of a batch and what is made of it.
struct LineWork {
  std::string text;
  std::uint64_t number = 0;
  ConcordanceStatus status = ConcordanceStatus::blank;
  std::string message;  // a bad line's
  ConcordanceLine line;
  std::size_t lookup = BOOK_LOOKUPS;
  HeadingRecord record;  // of an entry
  std::string bytes;     // its encoding, but for its place
  bool keyed = false;    // ICU gave its key and its group
};

// Reads, checks and keys `work`.
void work_line(LineWork& work, const HeadingCollator& collator, const RunSwitches& switches,
               std::string_view words_name) {
  std::string why;
  work.status = read_concordance_line(work.text, work.line, why);
  if (work.status == ConcordanceStatus::bad) {
    work.message = bad_line_message(words_name, work.number, why);
    return;
  }
  if (work.status != ConcordanceStatus::entry) return;
  ConcordanceLine& line = work.line;
  work.lookup = lookup_of(line, switches);
  HeadingRecord& record = work.record;
  LetterGroup group;
  work.keyed = heading_key(collator, line.levels, record.key) &&
               letter_group(collator, line.levels.front(), group);
  record.group_key = std::move(group.key);
  record.group_label = std::move(group.label);
  record.group_symbols = group.symbols;
  // Swapped, so that the line's vectors keep their room for the next line.
  std::swap(record.levels, line.levels);
  record.see = line.see;
  std::swap(record.see_also, line.see_also);
  if (is_searched(line)) {
    record.search = line.search;
  } else {
    record.search.clear();
  }
  record.lookup =
      work.lookup < BOOK_LOOKUPS ? static_cast<std::uint8_t>(work.lookup + 1) : NO_LOOKUP;
  work.bytes.clear();
  encode_line(record, work.bytes);
}

// Lines read together, and what is made of them.
struct Batch {
  std::vector<LineWork> lines;
  std::size_t count = 0;  // of `lines`, read
};

// The reading of the words file, shared by the threads.
struct ConcordanceReading {
  TextInput* words = nullptr;
  std::string_view words_name;
  const RunSwitches* switches = nullptr;
  Concordance* concordance = nullptr;
  const std::function<void(const std::string&)>* bad_line = nullptr;
  std::uint64_t number = 0;  // of the line read last
  bool failed = false;       // ICU or a collation failed
};

// Reads the next lines into `batch`; none at the words file's end.
void read_batch(ConcordanceReading& reading, Batch& batch) {
  batch.count = 0;
  std::size_t bytes = 0;
  while (batch.count < BATCH_LINES && bytes < BATCH_BYTES) {
    if (batch.lines.size() == batch.count) batch.lines.emplace_back();
    LineWork& work = batch.lines[batch.count];
    if (!read_words_line(*reading.words, work.text, reading.number)) break;
    work.number = reading.number;
    bytes += work.text.size();
    ++batch.count;
  }
}

// Keeps what the lines of `batch` made, in their order.
void keep_batch(ConcordanceReading& reading, Batch& batch) {
  Concordance& concordance = *reading.concordance;
  for (std::size_t i = 0; i < batch.count && !reading.failed; ++i) {
    LineWork& work = batch.lines[i];
    if (work.status == ConcordanceStatus::bad) {
      ++concordance.bad_lines;
      (*reading.bad_line)(work.message);
    }
    if (work.status != ConcordanceStatus::entry || concordance.bad_lines > 0) continue;
    if (!work.keyed) {
      reading.failed = true;
      return;
    }
    if (work.lookup < BOOK_LOOKUPS) add_search(concordance.lookups[work.lookup], work.line);
    set_record_place(work.bytes, concordance.entries++);
    SpillSink sink{concordance.lines};
    put_varint(sink, work.bytes.size());
    append_spill(concordance.lines, work.bytes);
  }
  batch.count = 0;
}

}  // namespace

ConcordanceRead read_concordance(TextInput& words, std::string_view words_name,
                                 const RunSwitches& switches, const CollateFunctions* functions,
                                 const std::string& locale, std::size_t threads,
                                 Concordance& concordance,
                                 const std::function<void(const std::string&)>& bad_line) {
  concordance.lookups[FIRST_LOOKUP].switches = switches;
  concordance.lookups[CASE_LOOKUP].switches = switches;
  concordance.lookups[CASE_LOOKUP].switches.mode = CaseMode::sensitive;
  ConcordanceReading reading;
  reading.words = &words;
  reading.words_name = words_name;
  reading.switches = &switches;
  reading.concordance = &concordance;
  reading.bad_line = &bad_line;
  const bool large = words.regular && words.size >= PARALLEL_CONCORDANCE_BYTES;
  const std::size_t team = large ? std::max<std::size_t>(threads, 1) : 1;
  // Per thread: its collation could not be made, or its memory ran out.
  std::vector<char> member_failed(team, 0);
  const auto any_failed = [&] {
    return std::find(member_failed.begin(), member_failed.end(), 1) != member_failed.end();
  };
  // With other threads, the calling thread keeps the batch they checked
  // before and reads the next while they check the current one.
  Batch batches[2];
  std::size_t current = 0;
  bool done = false;
  auto job = [&](const TeamMember& member) {
    HeadingCollator collator;
    if (!open_heading_collator(functions, locale, collator)) member_failed[member.index] = 1;
    // A step whose memory ran out fails the reading; every thread still
    // meets the others at each barrier.
    const auto guarded = [&](auto step) {
      try {
        step();
      } catch (const std::bad_alloc&) {
        member_failed[member.index] = 1;
      }
    };
    const bool alone = member.size == 1;
    const TeamMember checker{member.index - 1, member.size - 1, member.barrier};
    if (member.index == 0) guarded([&] { read_batch(reading, batches[current]); });
    for (;;) {
      if (member.index == 0) {
        done = reading.failed || any_failed() || batches[current].count == 0;
        reading.failed = reading.failed || any_failed();
      }
      wait_for_team(member);
      if (done) break;
      Batch& batch = batches[current];
      if (alone || member.index > 0) {
        const Share share = alone ? Share{0, batch.count} : share_of(batch.count, checker);
        guarded([&] {
          for (std::size_t i = share.begin; i < share.end; ++i) {
            if (member_failed[member.index] != 0) break;
            work_line(batch.lines[i], collator, switches, words_name);
          }
        });
      } else {
        guarded([&] {
          keep_batch(reading, batches[1 - current]);
          read_batch(reading, batches[1 - current]);
        });
      }
      wait_for_team(member);
      if (member.index != 0) continue;
      // A thread without its collation has left its lines as they were.
      if (any_failed()) {
        reading.failed = true;
      } else if (alone) {
        guarded([&] {
          keep_batch(reading, batch);
          read_batch(reading, batch);
        });
      } else {
        current = 1 - current;
      }
    }
    if (member.index == 0 && !alone && !reading.failed) {
      guarded([&] { keep_batch(reading, batches[1 - current]); });
      reading.failed = reading.failed || any_failed();
    }
  };
  run_team(team, job);
  if (reading.failed) return ConcordanceRead::failed;
  if (words.read_error != 0) return ConcordanceRead::read_failed;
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
