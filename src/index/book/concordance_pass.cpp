#include "index/book/concordance_pass.h"

#include <utility>

#include "index/book/concordance_line.h"
#include "index/book/heading_record.h"
#include "index/hits/varint.h"
#include "index/match/case_fold.h"
#include "index/text_match.h"

namespace locatrix {
namespace {

constexpr std::size_t FIRST_LOOKUP = 0;
constexpr std::size_t CASE_LOOKUP = 1;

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
  if (flags != 0 && lookup.flags.empty()) lookup.flags.assign(lookup.words, 0);
  if (!lookup.flags.empty()) lookup.flags.push_back(flags);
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

void write_record(BookSpill& lines, const HeadingRecord& record, std::string& bytes) {
  bytes.clear();
  encode_record(record, bytes);
  SpillSink sink{lines};
  put_varint(sink, bytes.size());
  append_spill(lines, bytes);
}

}  // namespace

ConcordanceRead read_concordance(TextInput& words, std::string_view words_name,
                                 const RunSwitches& switches, const HeadingCollator& collator,
                                 Concordance& concordance,
                                 const std::function<void(const std::string&)>& bad_line) {
  concordance.lookups[FIRST_LOOKUP].switches = switches;
  concordance.lookups[CASE_LOOKUP].switches = switches;
  concordance.lookups[CASE_LOOKUP].switches.mode = CaseMode::sensitive;
  std::string text;
  std::uint64_t number = 0;
  ConcordanceLine line;
  std::string why;
  HeadingRecord record;
  std::string bytes;
  while (read_words_line(words, text, number)) {
    switch (read_concordance_line(text, line, why)) {
      case ConcordanceStatus::blank:
        continue;
      case ConcordanceStatus::bad:
        ++concordance.bad_lines;
        bad_line(bad_line_message(words_name, number, why));
        continue;
      case ConcordanceStatus::entry:
        break;
    }
    if (concordance.bad_lines > 0) continue;
    const bool searched = is_searched(line);
    const std::size_t lookup = lookup_of(line, switches);
    if (lookup < BOOK_LOOKUPS) add_search(concordance.lookups[lookup], line);
    if (!heading_key(collator, line.levels, record.key)) return ConcordanceRead::failed;
    record.place = concordance.entries++;
    record.lookup = lookup < BOOK_LOOKUPS ? static_cast<std::uint8_t>(lookup + 1) : NO_LOOKUP;
    record.levels = std::move(line.levels);
    record.see = std::move(line.see);
    record.see_also = std::move(line.see_also);
    record.search = searched ? std::move(line.search) : std::string();
    write_record(concordance.lines, record, bytes);
  }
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
