// The book index against an expectation built here from the per-word
// reference: each concordance line's numbers are those the reference
// gives for its search alone, under the run's switches with the line's
// own "case" (as /c) and "word" (as /w); the lines are merged by their
// headings' bytes, sorted with std::sort by heading_key, given their
// parents and letter groups, and written through the text format. Random
// documents and concordances, every thread count, budgets that make the
// records and the lists spill, and the switches in combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "book_runs.h"
#include "index/book/heading_collation.h"
#include "index/book/icu_collation.h"
#include "index/output/page_listing_format.h"
#include "index_runs.h"

namespace locatrix {
namespace {

using namespace std::string_literals;

// A line of a concordance, as the test means it.
struct Line {
  std::string search;  // empty on a "see" line without one
  std::vector<std::string> levels;
  bool exact_case = false;
  bool whole = false;
  std::vector<std::string> see;
  std::vector<std::string> see_also;
};

bool is_searched(const Line& line) { return line.see.empty(); }

std::string line_text(const Line& line) {
  std::string text = line.search + "\t";
  for (std::size_t i = 0; i < line.levels.size(); ++i) {
    if (i > 0) text += ':';
    text += line.levels[i];
  }
  if (line.exact_case) text += "\tcase";
  if (line.whole) text += "\tword";
  for (const std::string& target : line.see) text += "\tsee " + target;
  for (const std::string& target : line.see_also) text += "\tsee also " + target;
  return text;
}

struct Corpus {
  std::mt19937 random;
  explicit Corpus(unsigned seed) : random(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  }
  template <std::size_t N>
  std::string pick(const char* const (&choices)[N]) {
    return choices[below(N)];
  }

  // Text of a small alphabet, so that searches are found often, with the
  // bytes the switches treat specially: capitals, accents, a soft hyphen,
  // no-break spaces, CRs, form feeds.
  std::string document(std::size_t lines) {
    static const char* const pieces[] = {"a",        "b",  "ab",       "A",        "B",
                                         " ",        " ",  "\xC3\xA9", "\xC3\x89", "\xC2\xAD",
                                         "\xC2\xA0", "\r", "\f",       "-"};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      for (std::size_t n = below(14); n > 0; --n) text += pick(pieces);
      text += '\n';
    }
    return text;
  }

  std::string search() {
    static const char* const pieces[] = {"a", "b",        "A",        "B",       "ab",
                                         " ", "\xC3\xA9", "\xC3\x89", "\xC2\xAD"};
    std::string text = pick(pieces);
    for (std::size_t n = below(4); n > 0; --n) text += pick(pieces);
    // Something besides blanks, so that the line has a search.
    return text.find_first_not_of(' ') == std::string::npos ? text + "a" : text;
  }

  Line line() {
    static const char* const mains[] = {"alpha", "Alpha", "beta", "\u00c9cole", "Ecole",
                                        "ecole", "#tag",  "1st",  "zeta",       "a b"};
    static const char* const subs[] = {"one", "One", "two", "ab", "b"};
    static const char* const targets[] = {"alpha", "beta", "Other", "zeta"};
    Line line;
    line.levels.push_back(pick(mains));
    for (std::size_t depth = below(3); depth > 0; --depth) line.levels.push_back(pick(subs));
    const std::size_t roll = below(20);
    if (roll == 0) {
      line.see.push_back(pick(targets));
    } else {
      line.search = search();
      line.exact_case = below(5) == 0;
      line.whole = below(5) == 0;
      if (roll == 1) line.see_also.push_back(pick(targets));
    }
    return line;
  }
};

// The numbers the reference gives for `search` alone: line numbers, or
// page positions under pages; none when the word is not found or not
// taken (one that folds to nothing).
std::vector<std::uint64_t> reference_numbers(const std::string& document, const std::string& search,
                                             const RunSwitches& switches) {
  const std::string index = testing::index_with(document, search + "\n", switches, nullptr);
  std::vector<std::uint64_t> numbers;
  const std::size_t start = index.find(":\r\n   ", testing::TEST_HEADER.size());
  if (start == std::string::npos) return numbers;
  std::uint64_t value = 0;
  bool in_number = false;
  for (std::size_t at = start + 6; at <= index.size(); ++at) {
    const char c = at < index.size() ? index[at] : ',';
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      in_number = true;
    } else if (in_number) {
      numbers.push_back(value);
      value = 0;
      in_number = false;
    }
  }
  return numbers;
}

struct Expected {
  std::string book;
  std::vector<std::string> not_found;
};

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// The book of `lines` over `document` under `switches`, built from the
// reference as said above.
Expected expected_book(const std::string& document, const std::vector<Line>& lines,
                       const RunSwitches& switches, std::span<const std::string> labels) {
  struct Entry {
    std::vector<std::string> levels;
    std::set<std::uint64_t> numbers;
    std::vector<std::string> see;
    std::vector<std::string> see_also;
    std::vector<std::string> searches;
    std::string key;
  };
  HeadingCollator collator;
  EXPECT_TRUE(open_heading_collator(icu_collate_functions(), "", collator));
  std::map<std::vector<std::string>, Entry> by_heading;
  for (const Line& line : lines) {
    Entry& entry = by_heading[line.levels];
    entry.levels = line.levels;
    for (const std::string& target : line.see) add_once(entry.see, target);
    for (const std::string& target : line.see_also) add_once(entry.see_also, target);
    if (!is_searched(line)) continue;
    add_once(entry.searches, line.search);
    RunSwitches own = switches;
    own.ranges = false;
    own.numbered = false;
    if (line.exact_case) own.mode = CaseMode::sensitive;
    if (line.whole) own.whole_words = true;
    for (const std::uint64_t number : reference_numbers(document, line.search, own)) {
      entry.numbers.insert(number);
    }
  }
  std::vector<Entry> entries;
  for (auto& [levels, entry] : by_heading) {
    EXPECT_TRUE(heading_key(collator, entry.levels, entry.key));
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  const PageNumbers pages{switches.pages ? labels : std::span<const std::string>{},
                          switches.pages && switches.numbered, switches.first_number};
  const auto format = make_book_format(BookFormatKind::text, {switches.ranges, true});
  Expected expected;
  std::string& out = expected.book;
  format->begin(out, testing::BOOK_DOCUMENT_NAME);
  std::vector<std::string> written;  // the levels of the entry written last
  bool has_group = false;
  std::string group_key;
  const auto write = [&](const std::vector<std::string>& levels, const Entry* entry) {
    LetterGroup group;
    EXPECT_TRUE(letter_group(collator, levels.front(), group));
    if (!has_group || group.key != group_key) {
      format->begin_group(out, BookGroup{group.label, group.symbols});
      has_group = true;
      group_key = group.key;
    }
    const std::vector<std::string_view> views(levels.begin(), levels.end());
    format->open_entry(out, views);
    if (entry == nullptr) {
      format->close_entry(out, {}, {}, {});
    } else {
      char digits[PAGE_DIGITS];
      for (const std::uint64_t number : entry->numbers) {
        format->put_number(out, page_text(pages, number, digits));
      }
      const std::vector<std::string_view> see(entry->see.begin(), entry->see.end());
      const std::vector<std::string_view> also(entry->see_also.begin(), entry->see_also.end());
      const std::vector<std::string_view> searches(entry->searches.begin(), entry->searches.end());
      format->close_entry(out, see, also, searches);
    }
    written = levels;
  };
  for (const Entry& entry : entries) {
    if (entry.numbers.empty() && entry.see.empty() && entry.see_also.empty()) {
      std::string heading;
      for (const std::string& level : entry.levels)
        heading += (heading.empty() ? "" : ": ") + level;
      expected.not_found.push_back(heading);
      continue;
    }
    for (std::size_t depth = 1; depth < entry.levels.size(); ++depth) {
      const std::vector<std::string> parent(entry.levels.begin(),
                                            entry.levels.begin() + static_cast<long>(depth));
      const bool stands =
          written.size() >= depth && std::equal(parent.begin(), parent.end(), written.begin());
      if (!stands) write(parent, nullptr);
    }
    write(entry.levels, &entry);
  }
  format->end(out);
  return expected;
}

std::string describe(const RunSwitches& s, std::size_t labels) {
  std::string out = testing::switch_letters(s);
  if (s.numbered) out += " /n:" + std::to_string(s.first_number);
  if (!s.excluded.ranges.empty()) out += " /x";
  if (s.running_heads) out += " /h";
  if (labels > 0) out += " labels";
  return out.empty() ? "no switches" : out;
}

RunSwitches with(const std::string& letters) {
  RunSwitches s;
  for (const char c : letters) {
    if (c == 'c') s.mode = CaseMode::sensitive;
    if (c == 'w') s.whole_words = true;
    if (c == 'l') s.whole_lines = true;
    if (c == 'p') s.pages = true;
    if (c == 'r') s.ranges = true;
    if (c == 'u') s.unicode_case = true;
    if (c == 'j') s.join_lines = s.whole_lines = true;
    if (c == 'n') {
      s.numbered = true;
      s.first_number = 3;
    }
    if (c == 'x') s.excluded.ranges = {{2, 3}};
    if (c == 'h') s.running_heads = true;
  }
  s.book = true;
  return s;
}

// One thread or several; the default budget, and one that makes the
// records spill into runs and the look-ups run in many batches.
const IndexLimits LIMITS[] = {
    {INDEX_MEMORY_BUDGET, 1, 0},
    {std::size_t{1} << 20, 3, 64},
    {std::size_t{1} << 20, 8, 0},
};

// Expects the book of `document` and the concordance `words`, which holds
// `lines`, under `switches` with the pages labelled `labels`, to be the
// one expected of them under each of LIMITS; `trace` names the case.
void expect_expected_book(const std::string& document, const std::vector<Line>& lines,
                          const std::string& words, const RunSwitches& switches,
                          std::span<const std::string> labels, const std::string& trace) {
  const Expected expected = expected_book(document, lines, switches, labels);
  for (const IndexLimits& limits : LIMITS) {
    SCOPED_TRACE(trace + ", " + std::to_string(limits.threads) + " threads, budget " +
                 std::to_string(limits.memory_budget));
    const testing::BookOutcome got = testing::book_with(document, words, switches, limits, labels);
    ASSERT_EQ(got.read, ConcordanceRead::read);
    ASSERT_EQ(got.outcome, RunOutcome::written);
    ASSERT_EQ(got.index, expected.book);
    ASSERT_EQ(got.not_found, expected.not_found);
  }
}

TEST(BookIndex, SameBookAsThePerWordReferenceSortedAndMerged) {
  const char* const switch_sets[] = {"",    "c",    "w",  "l",   "u",   "j",  "p",  "pr",
                                     "uwl", "cwpr", "ju", "pnx", "upr", "cu", "ph", "hjw"};
  const std::vector<std::string> labels = {"i", "ii", "iii", "1", "2", "A-1", "A-2", "A-3"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Corpus corpus(seed);
    const std::string document = corpus.document(corpus.below(80));
    std::vector<Line> lines;
    std::string words;
    const std::size_t count = seed % 4 == 0 ? 400 + corpus.below(300) : corpus.below(60);
    for (std::size_t i = 0; i < count; ++i) {
      if (corpus.below(15) == 0) words += " \t\n";
      lines.push_back(corpus.line());
      words += line_text(lines.back()) + "\n";
    }
    for (const char* set : switch_sets) {
      const RunSwitches switches = with(set);
      const std::span<const std::string> shown =
          seed % 3 == 0 ? std::span<const std::string>(labels) : std::span<const std::string>{};
      ASSERT_NO_FATAL_FAILURE(expect_expected_book(
          document, lines, words, switches, shown,
          "seed " + std::to_string(seed) + ", " + describe(switches, shown.size())));
    }
  }
}

TEST(BookIndex, LongEntriesCutAtTheirListsCuts) {
  // Entries of tens of thousands of numbers, whose lists the walk cuts for
  // its threads: a heading of one line, and one of two whose lists are
  // merged, with ranges and without.
  std::string document;
  for (int i = 0; i < 60000; ++i) document += i % 7 == 3 ? "x\n" : (i % 3 == 0 ? "ab\n" : "a\n");
  const std::vector<Line> lines = {
      {"a", {"Many"}, false, false, {}, {}},
      {"ab", {"Two lists"}, false, false, {}, {}},
      {"x", {"Two lists"}, false, false, {}, {}},
      {"x", {"Some", "x"}, false, false, {}, {}},
  };
  std::string words;
  for (const Line& line : lines) words += line_text(line) + "\n";
  for (const char* set : {"", "r", "p"}) {
    const RunSwitches switches = with(set);
    ASSERT_NO_FATAL_FAILURE(
        expect_expected_book(document, lines, words, switches, {}, describe(switches, 0)));
  }
}

TEST(BookIndex, RunningHeadsLeftOutAsForAWord) {
  // Pages whose first line is a running head and whose last is a number:
  // under /h they are not searched, as for a word of the listing.
  std::string document;
  for (int page = 1; page <= 6; ++page) {
    document += "The Book of Ab\nab and b on page " + std::to_string(page) + "\n" +
                (page % 2 == 0 ? "a book\n" : "") + std::to_string(page) + "\n\f";
  }
  const std::vector<Line> lines = {
      {"book", {"Book"}, false, false, {}, {}},
      {"ab", {"Ab"}, true, false, {}, {}},
      {"b", {"Ab", "b"}, false, true, {}, {}},
      {"3", {"Three"}, false, false, {}, {}},
  };
  std::string words;
  for (const Line& line : lines) words += line_text(line) + "\n";
  for (const char* set : {"h", "ph", "phj", "p"}) {
    const RunSwitches switches = with(set);
    ASSERT_NO_FATAL_FAILURE(
        expect_expected_book(document, lines, words, switches, {}, describe(switches, 0)));
  }
}

TEST(BookIndex, LargeConcordanceSameBookOnEveryThreadCount) {
  // A concordance read in chunks by several threads and its records sorted
  // by several, their keys spread over many first letters: the lines of a
  // heading stand 15,000 lines apart, in other chunks, and some headings
  // are found by none of theirs. The json shows the searches of an entry
  // in the order of its lines.
  std::string document;
  for (int i = 0; i < 3000; ++i) document += "w" + std::to_string(i % 301) + " and more\n";
  const auto heading = [](int k) {
    return std::string{static_cast<char>('A' + k % 26), static_cast<char>('a' + k / 26 % 26)} +
           " " + std::to_string(k);
  };
  std::string words;
  for (int i = 0; i < 20000; ++i) {
    const std::string search =
        i % 7 == 0 ? "zz" + std::to_string(i) : "w" + std::to_string(i % 300);
    words += search + "\t" + heading(i % 5000) + ": sub " + std::to_string(i % 3) + "\n";
  }
  ASSERT_GT(words.size(), PARALLEL_CONCORDANCE_BYTES);
  const RunSwitches switches = with("");
  const IndexLimits one{INDEX_MEMORY_BUDGET, 1, 0};
  const testing::BookOutcome alone = testing::book_with(document, words, switches, one);
  const testing::BookOutcome json =
      testing::book_with(document, words, switches, one, {}, BookFormatKind::json);
  ASSERT_EQ(alone.outcome, RunOutcome::written);
  ASSERT_EQ(json.outcome, RunOutcome::written);
  EXPECT_FALSE(alone.not_found.empty());
  // "Ha 7: sub 1" from lines 8 (not found) and 15008 (w7).
  const std::size_t seven = alone.index.find("\nHa 7\n");
  ASSERT_NE(seven, std::string::npos);
  EXPECT_LT(alone.index.find("\n  sub 1, ", seven), alone.index.find("\nHa ", seven + 1));
  EXPECT_NE(json.index.find("[\"zz7\",\"w7\"]"), std::string::npos);
  const IndexLimits limits[] = {
      {INDEX_MEMORY_BUDGET, 4, 0},
      {INDEX_MEMORY_BUDGET, 8, 0},
      {std::size_t{1} << 20, 5, 0},
  };
  for (const IndexLimits& limit : limits) {
    SCOPED_TRACE(std::to_string(limit.threads) + " threads, budget " +
                 std::to_string(limit.memory_budget));
    const testing::BookOutcome got = testing::book_with(document, words, switches, limit);
    ASSERT_EQ(got.outcome, RunOutcome::written);
    EXPECT_EQ(got.index, alone.index);
    EXPECT_EQ(got.not_found, alone.not_found);
    EXPECT_EQ(testing::book_with(document, words, switches, limit, {}, BookFormatKind::json).index,
              json.index);
  }
}

}  // namespace
}  // namespace locatrix
