// The one-pass index run against the per-word reference on random inputs:
// both must write the same bytes. A PDF is read as the program reads it
// under /p, against the reference over the text pdftotext prints of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "index/index_run.h"
#include "index/match/case_fold.h"
#include "index/match/word_chars.h"
#include "index/pdf/pdf_input.h"
#include "index/pdf/pdf_module.h"
#include "index/run_plan.h"
#include "index/text_input.h"
#include "index_runs.h"
#include "pdf_maker.h"
#include "test_files.h"

namespace locatrix {
namespace {

using namespace std::string_literals;

using testing::index_with;

// Random bytes drawn mostly from a small alphabet, so that words hit often,
// with the bytes the reader treats specially mixed in.
struct Corpus {
  std::mt19937 random;
  explicit Corpus(unsigned seed) : random(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  }

  char byte() {
    static const std::string common = "abAB  \t";
    static const std::string special = "\r\n\x1A\0\xE9\xC9\x80\xFFzZ"s;
    const std::size_t roll = below(100);
    if (roll < 85) return common[below(common.size())];
    if (roll < 97) return special[below(special.size())];
    return static_cast<char>(below(256));
  }

  std::string line() {
    static const std::size_t lengths[] = {0, 1, 2, 5, 12, 253, 254, 255, 600};
    std::string text;
    const std::size_t length = below(4) == 0 ? lengths[below(std::size(lengths))] : below(40);
    for (std::size_t i = 0; i < length; ++i) {
      const char c = byte();
      // Ctrl-Z and line feeds are kept rare, or the texts would be short.
      if ((c == '\x1A' && below(20) != 0) || c == '\n') continue;
      text += c;
    }
    return text;
  }

  std::string text(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      out += line();
      if (i + 1 < lines || below(2) == 0) out += below(3) == 0 ? "\r\n" : "\n";
    }
    return out;
  }

  // Words, many of them pieces of the document and of each other.
  std::string words(const std::string& document, std::size_t count) {
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < count; ++i) {
      std::string word;
      const std::size_t roll = below(10);
      if (roll < 4 && !document.empty()) {
        const std::size_t at = below(document.size());
        word = document.substr(at, 1 + below(8));
      } else if (roll < 7 && !chosen.empty()) {
        const std::string& other = chosen[below(chosen.size())];
        word = below(2) == 0 ? other.substr(0, 1 + below(other.size() + 1))
                             : other.substr(below(other.size() + 1));
        if (below(4) == 0) word = other;
      } else {
        word = line();
      }
      for (char& c : word) {
        if (c == '\n' || c == '\x1A') c = 'a';
      }
      chosen.push_back(word);
    }
    std::string out;
    for (const std::string& word : chosen) out += (below(5) == 0 ? "  " : "") + word + "\n";
    if (below(2) == 0 && !out.empty()) out.pop_back();
    return out;
  }
};

// Memory budgets, thread counts and chunk sizes that the one-pass run must
// all give the same bytes under: one word a batch, hits that spill, chunks
// of a line or a few bytes, more threads than chunks; the entries written
// in order and at offsets.
constexpr EntryWriting IN_ORDER = EntryWriting::in_order;
constexpr EntryWriting AT_OFFSETS = EntryWriting::at_offsets;
const IndexLimits LIMITS[] = {
    {0, 1, 0, IN_ORDER},
    {2000, 2, 7, AT_OFFSETS},
    {30000, 3, 1, IN_ORDER},
    {30000, 7, 64, AT_OFFSETS},
    {0, 7, 3, AT_OFFSETS},
    {4096, 3, 255, IN_ORDER},
    {4096, 3, 255, AT_OFFSETS},
    {INDEX_MEMORY_BUDGET, 1, 0, AT_OFFSETS},
    {INDEX_MEMORY_BUDGET, 2, 1, IN_ORDER},
    {INDEX_MEMORY_BUDGET, 7, 16, AT_OFFSETS},
    {INDEX_MEMORY_BUDGET, 7, 16, IN_ORDER},
};

std::string describe(const IndexLimits& limits) {
  const char* writing = limits.entry_writing == IN_ORDER     ? ", in order"
                        : limits.entry_writing == AT_OFFSETS ? ", at offsets"
                                                             : "";
  return "budget " + std::to_string(limits.memory_budget) + ", threads " +
         std::to_string(limits.threads) + ", chunks of " + std::to_string(limits.chunk_size) +
         writing;
}

TEST(RunIndex, SameBytesAsThePerWordReference) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Corpus corpus(seed);
    const std::string document = corpus.text(corpus.below(80));
    const std::string words = corpus.words(document, corpus.below(60));
    for (const CaseMode mode : {CaseMode::insensitive, CaseMode::sensitive}) {
      const std::string expected = index_with(document, words, mode, nullptr);
      for (const IndexLimits& limits : LIMITS) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(limits) +
                     (mode == CaseMode::sensitive ? ", case-sensitive" : ""));
        ASSERT_EQ(index_with(document, words, mode, &limits), expected);
      }
    }
  }
}

// Documents for the switches: form feeds, word and non-word characters of
// ASCII and of UTF-8, marks, invalid bytes, and lines longer than a piece
// and than a read block.
struct SwitchCorpus {
  Corpus base;
  // Also the characters a typeset text prints in place of ASCII ones, and
  // those ASCII ones.
  bool typographic = false;
  // Also lines that end in a letter and a hyphen and lines that start with
  // a letter of either case, and words across such line ends.
  bool hyphenated = false;
  explicit SwitchCorpus(unsigned seed, bool typeset = false) : base(seed), typographic(typeset) {}

  std::string unit() {
    static const std::string typeset[] = {
        "\u2019", "\u2018", "\u02BC", "'",      "\u201C",       "\u201D", "\"",
        "\u2010", "\u2011", "\u2012", "\u2013", "\u2212",       "-",      "\u00A0",
        "\u2009", "\u202F", " ",      "\u00AD", "\u00AD\u00AD",
    };
    if (typographic && base.below(100) < 20) return typeset[base.below(std::size(typeset))];
    static const std::string specials[] = {
        "\f",
        "\f\f",
        "_",
        "1",
        "-",
        "+",
        "\xC3\xA9",
        "\xC3\x89",
        "\xCC\x81",
        "\xE2\x80\x94",
        "\xE2\x80\x9C",
        "\xF0\x9F\x98\x80",
        "\xC3",
        "\x80",
        "\xE4\xB8\xAD",
        "\r",
        "\0"s,
        "\xC3\x9F",  // sharp s: "ss"
        "SS",
        "\xE1\xBA\x9E",  // capital sharp s
        "\xEF\xAC\x81",  // fi ligature
        "FI",
        "\xCE\xA3",          // capital sigma
        "\xCF\x82",          // final sigma
        "\xCF\x83",          // sigma
        "\xD0\x96\xD0\xB6",  // Cyrillic zhe, capital and small
        "\xE2\x84\xAA",      // Kelvin sign: "k"
        "K",
        "\xCE\x90",  // three characters folded
        "\xC4\xB0",  // capital I with dot above: "i" and a mark
    };
    if (base.below(100) < 25) return specials[base.below(std::size(specials))];
    const char c = base.byte();
    return c == '\n' || c == '\x1A' ? std::string("a") : std::string(1, c);
  }

  std::string line(bool long_lines) {
    static const std::size_t lengths[] = {0, 1, 3, 120, 253, 254, 255, 700};
    std::size_t length =
        base.below(3) == 0 ? lengths[base.below(std::size(lengths))] : base.below(30);
    if (long_lines && base.below(6) == 0) length = READ_BLOCK_SIZE + base.below(3000);
    std::string text;
    while (text.size() < length) text += unit();
    if (hyphenated) hyphenate(text);
    // Blanks and tabs around the line ends, and blank lines, for joined
    // lines.
    if (base.below(4) == 0) text = blanks() + text;
    if (base.below(4) == 0) text += blanks();
    if (base.below(12) == 0) text = blanks();
    if (base.below(40) == 0) text += '\x1A';
    return text;
  }

  // Puts a letter of either case, of one or more bytes, or a digit at the
  // start of `line`, and a letter or a digit and a hyphen at its end, each
  // often; some lines are short.
  void hyphenate(std::string& line) {
    static const std::string firsts[] = {"a",      "b",      "z",      "\u00e9", "\u00df",
                                         "\u03c3", "\u0436", "A",      "\u00c9", "\u03a3",
                                         "1",      "\u02b0", "\u01c5", "-"};
    static const std::string lasts[] = {"a", "B", "\u00e9", "\u0416", "\u4e2d", "\u02b0", "7", "_"};
    static const std::string hyphens[] = {"-", "\u00ad", "\u2010", "\u2011", "--"};
    if (base.below(4) == 0) line = line.substr(0, base.below(3));
    if (base.below(3) != 0) line = firsts[base.below(std::size(firsts))] + line;
    if (base.below(3) != 0) {
      line += lasts[base.below(std::size(lasts))];
      line += hyphens[base.below(4) == 0 ? base.below(std::size(hyphens)) : base.below(3)];
    }
  }

  std::string blanks() {
    static const std::string some[] = {" ", "\t", "  ", " \t ", "\t\t", "\r "};
    return some[base.below(std::size(some))];
  }

  // `text` with its line ends joined as a word would find them: the
  // blanks, tabs and CRs around each line feed and the line feed as one
  // blank.
  static std::string joined(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') {
        out += text[i];
        continue;
      }
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r')) {
        out.pop_back();
      }
      out += ' ';
      while (i + 1 < text.size() &&
             (text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\r')) {
        ++i;
      }
    }
    return out;
  }

  // `text` with its line ends joined as a hyphen join joins them: the
  // blanks, tabs and CRs around each line feed and the line feed dropped,
  // and without `keep` a hyphen before them too.
  static std::string hyphen_joined(const std::string& text, bool keep) {
    static const std::string hyphens[] = {"-", "\u00ad", "\u2010"};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') {
        out += text[i];
        continue;
      }
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r')) {
        out.pop_back();
      }
      for (const std::string& hyphen : hyphens) {
        if (!keep && out.ends_with(hyphen)) {
          out.resize(out.size() - hyphen.size());
          break;
        }
      }
      while (i + 1 < text.size() &&
             (text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\r')) {
        ++i;
      }
    }
    return out;
  }

  std::string text(std::size_t lines, bool long_lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      out += line(long_lines);
      if (i + 1 < lines || base.below(2) == 0) out += base.below(3) == 0 ? "\r\n" : "\n";
    }
    return out;
  }

  // Words taken from the document, some with what stands around them, and
  // words of their own; some longer than a piece.
  std::string words(const std::string& document, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      std::string word;
      if (base.below(10) < 6 && !document.empty()) {
        const std::size_t length = base.below(8) == 0 ? 250 + base.below(400) : 1 + base.below(6);
        word = document.substr(base.below(document.size()), length);
        if (hyphenated && base.below(3) != 0) {
          // Around a line feed, often two, or from a line's start; some
          // up to a hyphen at a line's end.
          std::size_t at = base.below(document.size());
          const std::size_t lf = document.find('\n', at);
          if (lf != std::string::npos) {
            at = base.below(3) == 0 ? lf + 1 : lf > 6 ? lf - 1 - base.below(6) : 0;
          }
          std::string part = document.substr(at, 3 + base.below(base.below(3) == 0 ? 24 : 10));
          const std::size_t hyphen = part.rfind("-\n");
          if (hyphen != std::string::npos && hyphen > 0 && base.below(3) == 0) part.resize(hyphen);
          word = hyphen_joined(part, base.below(2) == 0);
        } else if (base.below(2) == 0) {
          word = joined(word);
        }
      } else {
        for (std::size_t n = 1 + base.below(4); n > 0; --n) word += unit();
      }
      for (char& c : word) {
        if (c == '\n' || c == '\x1A') c = 'b';
      }
      out += word + "\n";
    }
    return out;
  }
};

std::string describe(const RunSwitches& s) {
  const std::string out = testing::switch_letters(s);
  return out.empty() ? "no switches" : out;
}

// Every combination of /c, /w, /l and /p, with /r on in half of them:
// those with an odd number of the others on. Ranges are only written, so
// each of the others meets /r both on and off. /u is on in the other half
// of each case mode's combinations, those with an even number of /w, /l
// and /p on: alone, with /l and /p, with /w and /p, with /w and /l. /j
// (which takes the lines whole) is on in half of them too: those with an
// even number of /c, /w and /p on, so that it meets each of those and /r
// both on and off.
std::vector<RunSwitches> switch_combinations() {
  std::vector<RunSwitches> all;
  for (unsigned bits = 0; bits < 16; ++bits) {
    RunSwitches s(bits & 1 ? CaseMode::sensitive : CaseMode::insensitive);
    s.whole_words = (bits & 2) != 0;
    s.whole_lines = (bits & 4) != 0;
    s.pages = (bits & 8) != 0;
    s.ranges = std::popcount(bits) % 2 == 1;
    s.unicode_case = std::popcount(bits & 14u) % 2 == 0;
    s.join_lines = std::popcount(bits & 0b1011U) % 2 == 0;
    s.whole_lines = s.whole_lines || s.join_lines;
    all.push_back(s);
  }
  return all;
}

// The limits each switch combination is run under against the run without
// them.
const IndexLimits SWITCH_LIMITS[] = {
    {0, 1, 0, IN_ORDER},
    {2000, 2, 7, AT_OFFSETS},
    {30000, 3, 1, IN_ORDER},
    {4096, 3, 255, AT_OFFSETS},
    {0, 7, 3, IN_ORDER},
    {30000, 7, 5000, AT_OFFSETS},
    {INDEX_MEMORY_BUDGET, 1, 0, IN_ORDER},
    {INDEX_MEMORY_BUDGET, 4, 64, AT_OFFSETS},
};

TEST(RunIndex, EverySwitchGivesTheBytesOfThePerWordReference) {
  const auto& limits = SWITCH_LIMITS;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SwitchCorpus corpus(seed);
    const bool long_lines = seed % 8 == 0;
    const std::string document = corpus.text(corpus.base.below(long_lines ? 12 : 60), long_lines);
    const std::string words = corpus.words(document, corpus.base.below(long_lines ? 15 : 50));
    for (const RunSwitches& switches : switch_combinations()) {
      const std::string expected = index_with(document, words, switches, nullptr);
      for (const IndexLimits& l : limits) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(l) + ", " +
                     describe(switches));
        ASSERT_EQ(index_with(document, words, switches, &l), expected);
      }
    }
  }
}

TEST(RunIndex, TypesetCharactersUnderEverySwitch) {
  // Quotes, apostrophes, hyphens, dashes, minus, no-break and thin spaces
  // and soft hyphens in the document and the words, beside their ASCII
  // characters: /u maps them, /c and the runs without /u do not.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SwitchCorpus corpus(seed, true);
    const bool long_lines = seed % 8 == 0;
    const std::string document = corpus.text(corpus.base.below(long_lines ? 12 : 60), long_lines);
    const std::string words = corpus.words(document, corpus.base.below(long_lines ? 15 : 50));
    for (const RunSwitches& switches : switch_combinations()) {
      const std::string expected = index_with(document, words, switches, nullptr);
      for (const IndexLimits& l : SWITCH_LIMITS) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(l) + ", " +
                     describe(switches));
        ASSERT_EQ(index_with(document, words, switches, &l), expected);
      }
    }
  }
}

// Pages left out of `document`: a few random page positions and ranges,
// among its pages and past them.
ExcludedPages random_excluded(Corpus& random, const std::string& document) {
  const auto pages =
      static_cast<std::size_t>(std::count(document.begin(), document.end(), '\f')) + 1;
  std::vector<PageRange> ranges;
  for (std::size_t n = 1 + random.below(3); n > 0; --n) {
    const auto first = static_cast<std::uint32_t>(1 + random.below(pages + 1));
    const auto last = static_cast<std::uint32_t>(first + random.below(3));
    ranges.push_back({first, last});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](PageRange a, PageRange b) { return a.first < b.first; });
  ExcludedPages excluded;
  for (const PageRange range : ranges) {
    if (!excluded.ranges.empty() && range.first <= excluded.ranges.back().last + 1) {
      excluded.ranges.back().last = std::max(excluded.ranges.back().last, range.last);
    } else {
      excluded.ranges.push_back(range);
    }
  }
  return excluded;
}

// Labels for the first pages, of every style, some in runs.
std::vector<std::string> random_labels(Corpus& random) {
  static const char* const runs[][4] = {{"i", "ii", "iii", "iv"},
                                        {"1", "2", "3", "4"},
                                        {"A-1", "A-2", "A-3", "A-4"},
                                        {"X", "XI", "XII", "XIII"},
                                        {"", "x", "07", "8"}};
  std::vector<std::string> labels;
  for (std::size_t n = random.below(5); n > 0; --n) {
    const auto& run = runs[random.below(std::size(runs))];
    for (std::size_t i = 0, count = 1 + random.below(4); i < count; ++i) labels.push_back(run[i]);
  }
  return labels;
}

std::string describe_pages(const RunSwitches& s, const std::vector<std::string>& labels) {
  std::string out;
  if (s.numbered) out += " /n:" + std::to_string(s.first_number);
  if (!s.excluded.ranges.empty()) {
    out += " /x:";
    for (const PageRange range : s.excluded.ranges) {
      out += std::to_string(range.first) + "-" + std::to_string(range.last) + ",";
    }
  }
  out += ", " + std::to_string(labels.size()) + " labels";
  return out;
}

TEST(RunIndex, PagesLeftOutNumberedAndLabelledGiveTheBytesOfThePerWordReference) {
  const IndexLimits limits[] = {
      {0, 1, 0, IN_ORDER},     {2000, 2, 7, AT_OFFSETS},
      {30000, 3, 1, IN_ORDER}, {4096, 3, 255, AT_OFFSETS},
      {0, 7, 3, IN_ORDER},     {INDEX_MEMORY_BUDGET, 4, 64, AT_OFFSETS},
  };
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SwitchCorpus corpus(seed);
    const bool long_lines = seed % 8 == 0;
    const std::string document = corpus.text(corpus.base.below(long_lines ? 12 : 60), long_lines);
    const std::string words = corpus.words(document, corpus.base.below(long_lines ? 15 : 50));
    for (RunSwitches switches : switch_combinations()) {
      switches.excluded = random_excluded(corpus.base, document);
      // Each of /x, /n and labels meets the others both on and off.
      const std::size_t roll = corpus.base.below(4);
      if (roll == 1) switches.excluded.ranges.clear();
      if (roll >= 2) {
        switches.numbered = true;
        switches.first_number = static_cast<std::uint32_t>(corpus.base.below(3) == 0
                                                               ? 999'999'990 + corpus.base.below(10)
                                                               : corpus.base.below(20));
      }
      const std::vector<std::string> labels =
          roll % 2 == 1 ? random_labels(corpus.base) : std::vector<std::string>{};
      const std::string expected = index_with(document, words, switches, nullptr, labels);
      for (const IndexLimits& l : limits) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(l) + ", " +
                     describe(switches) + describe_pages(switches, labels));
        ASSERT_EQ(index_with(document, words, switches, &l, labels), expected);
      }
    }
  }
}

// Book-like documents for running heads: pages of a head, blank lines, a
// body and a foot, the heads and feet often the same from page to page or
// the same but for their numbers (decimal or roman, in any case), the
// pages ended as pdftotext ends them or otherwise, and the switch corpus's
// lines among them.
struct BookCorpus {
  SwitchCorpus lines;
  // Also body lines that end in a letter and a hyphen and start with a
  // lower-case letter, and words over the page breaks between them.
  bool hyphenated = false;
  // The first and last line of each page's body.
  std::vector<std::string> first_bodies;
  std::vector<std::string> last_bodies;
  explicit BookCorpus(unsigned seed, bool hyphens = false) : lines(seed), hyphenated(hyphens) {
    lines.hyphenated = hyphens;
  }

  std::size_t below(std::size_t n) { return lines.base.below(n); }

  std::string number(std::size_t page) {
    static const char* const romans[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
    switch (below(4)) {
      case 0:
        return romans[page % std::size(romans)];
      case 1:
        return "XIV";
      default:
        return std::to_string(page + 1);
    }
  }

  // The kind of head and of foot most pages of the book have.
  std::size_t head_kind = 0;
  std::size_t foot_kind = 0;

  std::size_t kind(std::size_t usual, std::size_t kinds) {
    return below(4) == 0 ? below(kinds) : usual;
  }

  std::string head(std::size_t page) {
    switch (kind(head_kind, 8)) {
      case 7:
        // Longer than a piece.
        return "Chapter " + number(page) + " " + std::string(300, 'b');
      case 0:
        return "Chapter " + number(page) + ": ab Ab";
      case 1:
        return "CHAPTER " + number(page) + ": AB ab";
      case 2:
        return "  ab \t" + number(page);
      case 3:
        return number(page);
      case 4:
        return "";
      case 5:
        return "ab\fab";
      default:
        return lines.line(false);
    }
  }

  std::string foot(std::size_t page) {
    switch (kind(foot_kind, 5)) {
      case 0:
        return "- " + number(page) + " -";
      case 1:
        return "Page " + number(page) + " of 9";
      case 2:
        return "";
      default:
        return lines.line(false);
    }
  }

  // A line of the body: of the switch corpus, or of a few words that
  // phrases find across lines and pages.
  std::string body() {
    if (below(2) == 0) return lines.line(false);
    static const char* const words[] = {"ab", "b", "Ab", "ab ab", "\xC3\xA9", "ba"};
    std::string text = below(4) == 0 ? lines.blanks() : "";
    for (std::size_t n = 1 + below(3); n > 0; --n) {
      text += std::string(n == 1 ? "" : " ") + words[below(std::size(words))];
    }
    if (hyphenated && below(2) == 0) {
      static const char* const hyphens[] = {"-", "\u00ad", "\u2010"};
      text += hyphens[below(std::size(hyphens))];
    }
    return text + (below(4) == 0 ? lines.blanks() : "");
  }

  std::string page(std::size_t page) {
    std::string text = head(page) + "\n";
    for (std::size_t n = below(3); n > 0; --n)
      text += lines.blanks() + (below(2) == 0 ? "\n" : "\r\n");
    for (std::size_t n = 1 + below(4); n > 0; --n) {
      const std::string line = body();
      if (first_bodies.size() == last_bodies.size()) first_bodies.push_back(line);
      if (n == 1) last_bodies.push_back(line);
      text += line + "\n";
    }
    if (below(2) == 0) text += "\n";
    return text + foot(page) + (below(4) == 0 ? "" : "\n");
  }

  std::string text() {
    static const char* const breaks[] = {"\f", "\f", "\f\n", "\n\f\n\n", "\f \f", "\n"};
    std::string out;
    head_kind = below(8);
    foot_kind = below(5);
    for (std::size_t p = 0, pages = below(9); p < pages; ++p) {
      if (p > 0) out += breaks[below(std::size(breaks))];
      out += page(p);
    }
    if (below(2) == 0) out += "\f";
    return out;
  }

  // Words of the document, some across page breaks, joined as /j finds
  // them.
  std::string words(const std::string& document, std::size_t count) {
    std::string out = lines.words(document, count);
    for (std::size_t n = below(6); n > 0 && !document.empty(); --n) {
      const std::size_t at = document.find('\f', below(document.size()));
      if (at == std::string::npos) break;
      std::string word = document.substr(at - std::min<std::size_t>(at, 1 + below(8)), 14);
      word.erase(std::remove(word.begin(), word.end(), '\f'), word.end());
      std::replace(word.begin(), word.end(), '\n', ' ');
      std::replace(word.begin(), word.end(), '\x1A', 'b');
      out += word + "\n";
    }
    if (hyphenated) out += page_break_words();
    return out + "ab\nab ab\nb ab\nab b\n1\nab ab ab\nbbb\n";
  }

  // Words that run from the end of a page's body to the start of the
  // next one's, joined at a hyphen with and without it, or at a blank.
  std::string page_break_words() {
    static const std::string hyphens[] = {"-", "\u00ad", "\u2010"};
    std::string out = "abab\nab-ab\nba-b\nbb\n";
    for (std::size_t p = 0; p + 1 < first_bodies.size(); ++p) {
      std::string tail = last_bodies[p];
      std::string head = first_bodies[p + 1];
      while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.pop_back();
      head.erase(0, std::min(head.find_first_not_of(" \t"), head.size()));
      tail = tail.substr(tail.size() - std::min(tail.size(), 1 + below(6)));
      head = head.substr(0, 1 + below(6));
      for (const std::string& hyphen : hyphens) {
        if (tail.ends_with(hyphen)) {
          out.append(tail).append(head).append("\n");
          tail.resize(tail.size() - hyphen.size());
          out.append(tail).append(head).append("\n");
        }
      }
      out.append(tail).append(" ").append(head).append("\n");
    }
    return out;
  }
};

TEST(RunIndex, RunningHeadsUnderEverySwitch) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    BookCorpus corpus(seed);
    const std::string document = corpus.text();
    const std::string words = corpus.words(document, corpus.below(30));
    for (RunSwitches switches : switch_combinations()) {
      switches.running_heads = true;
      // /x meets /h in some of them.
      if (corpus.below(4) == 0) switches.excluded = random_excluded(corpus.lines.base, document);
      const std::string expected = index_with(document, words, switches, nullptr);
      for (const IndexLimits& l : SWITCH_LIMITS) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(l) + ", /h" +
                     describe(switches) + describe_pages(switches, {}));
        ASSERT_EQ(index_with(document, words, switches, &l), expected);
      }
    }
  }
}

TEST(RunIndex, HyphenJoinsUnderEverySwitch) {
  // Lines that end in a letter (or not) and a hyphen of each kind, and
  // lines that start with a letter of either case (or not), joined under
  // /j with and without the hyphen; words across those line ends in both
  // forms, under every switch with /j, pages left out, numbered and
  // labelled, and every limit.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SwitchCorpus corpus(seed, seed % 2 == 0);
    corpus.hyphenated = true;
    const bool long_lines = seed % 8 == 0;
    const std::string document = corpus.text(corpus.base.below(long_lines ? 12 : 60), long_lines);
    const std::string words = corpus.words(document, corpus.base.below(long_lines ? 15 : 50));
    for (RunSwitches switches : switch_combinations()) {
      if (!switches.join_lines) continue;
      const std::size_t roll = corpus.base.below(4);
      if (roll != 1) switches.excluded = random_excluded(corpus.base, document);
      if (roll >= 2) {
        switches.numbered = true;
        switches.first_number = static_cast<std::uint32_t>(corpus.base.below(20));
      }
      const std::vector<std::string> labels =
          roll % 2 == 1 ? random_labels(corpus.base) : std::vector<std::string>{};
      const std::string expected = index_with(document, words, switches, nullptr, labels);
      for (const IndexLimits& l : SWITCH_LIMITS) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(l) + ", " +
                     describe(switches) + describe_pages(switches, labels));
        ASSERT_EQ(index_with(document, words, switches, &l, labels), expected);
      }
    }
  }
}

TEST(RunIndex, RunningHeadsAndHyphenJoinsUnderEverySwitch) {
  // Books whose pages' bodies end in a letter and a hyphen and start with
  // a lower-case letter, so that under /h /j a word is hyphenated across
  // a page break, its running heads and feet and its blank lines; words
  // across those breaks in both forms, under every switch, pages left out
  // in some, and every limit.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    BookCorpus corpus(seed, true);
    const std::string document = corpus.text();
    const std::string words = corpus.words(document, corpus.below(30));
    for (RunSwitches switches : switch_combinations()) {
      switches.running_heads = true;
      if (corpus.below(4) == 0) switches.excluded = random_excluded(corpus.lines.base, document);
      const std::string expected = index_with(document, words, switches, nullptr);
      for (const IndexLimits& l : SWITCH_LIMITS) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + describe(l) + ", /h" +
                     describe(switches) + describe_pages(switches, {}));
        ASSERT_EQ(index_with(document, words, switches, &l), expected);
      }
    }
  }
}

TEST(RunIndex, UnicodeCaseAtReadBlockEdges) {
  // Whole lines fed from the read block: a letter with a case, of two,
  // three or four bytes, split at the block's edge at every byte, in a
  // chunk of its own or after a line of a few bytes; the words are the
  // text around the edge in the other case, in the case-insensitive mode.
  const std::string letters[] = {"\xC3\x89",     "\xCE\xA3",         "\xC3\x9F", "\xEF\xAC\x81",
                                 "\xE2\x84\xAA", "\xF0\x90\x90\x80", "\xCE\x90"};
  const IndexLimits limits[] = {{INDEX_MEMORY_BUDGET, 1, 0}, {INDEX_MEMORY_BUDGET, 2, 1}};
  for (const std::string& letter : letters) {
    for (std::size_t shift = 1; shift <= letter.size(); ++shift) {
      for (const std::string& before : {""s, "ab\n"s}) {
        std::string line(READ_BLOCK_SIZE - before.size() - shift, 'x');
        line.append(letter).append(letter).append("Yz");
        const std::string document = before + line + "\n";
        const std::string tail = line.substr(line.size() - 2 * letter.size() - 4);
        std::string words = fold_case(tail);
        words.append("\n").append(tail).append("\nXX").append(letter).append("\n");
        words.append(letter).append("y\n").append(fold_case(letter)).append("\n");
        for (RunSwitches switches : switch_combinations()) {
          if (!switches.whole_lines || switches.mode == CaseMode::sensitive) continue;
          switches.unicode_case = true;
          const std::string expected = index_with(document, words, switches, nullptr);
          for (const IndexLimits& l : limits) {
            SCOPED_TRACE(::testing::PrintToString(letter) + ", shift " + std::to_string(shift) +
                         ", " + describe(l) + ", " + describe(switches));
            ASSERT_EQ(index_with(document, words, switches, &l), expected);
          }
        }
      }
    }
  }
}

TEST(RunIndex, EveryChunkEdgeGivesTheSameBytes) {
  // A chunk edge at every byte: after a CR, inside and after a line of
  // exactly PIECE_MAX characters and a longer one, before and after a zero
  // byte, right before and after a Ctrl-Z.
  const std::string a254(PIECE_MAX, 'a');
  const std::string document =
      "x\r\nab\rc\n" + a254 + "\n" + a254 + "ab\r\nq\0ab\nab\n\r\n"s + "abab\x1A\nab\nab\n"s;
  const std::string words = "ab\na\nc\nq\naa\nx\n";
  for (const CaseMode mode : {CaseMode::insensitive, CaseMode::sensitive}) {
    const std::string expected = index_with(document, words, mode, nullptr);
    for (std::size_t size = 1; size <= document.size() + 1; ++size) {
      for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        const IndexLimits limits{INDEX_MEMORY_BUDGET, threads, size};
        SCOPED_TRACE(describe(limits));
        ASSERT_EQ(index_with(document, words, mode, &limits), expected);
      }
    }
  }
}

// The index of `document` and `words` under `switches` with a chunk edge
// at every byte, on one thread and on three, is the one of a single chunk.
void expect_same_index_at_every_chunk_edge(const std::string& document, const std::string& words,
                                           const RunSwitches& switches) {
  const std::string expected = index_with(document, words, switches, nullptr);
  for (std::size_t size = 1; size <= document.size() + 1; ++size) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
      const IndexLimits limits{INDEX_MEMORY_BUDGET, threads, size};
      SCOPED_TRACE(describe(limits) + ", " + describe(switches));
      ASSERT_EQ(index_with(document, words, switches, &limits), expected);
    }
  }
}

// Whole words over whole lines under /l alone and with /c, /u, /p and /j.
std::vector<RunSwitches> whole_word_line_runs() {
  std::vector<RunSwitches> runs;
  for (const unsigned bits : {0U, 1U, 2U, 4U, 8U, 10U}) {
    RunSwitches switches(bits & 1 ? CaseMode::sensitive : CaseMode::insensitive);
    switches.whole_words = true;
    switches.whole_lines = true;
    switches.unicode_case = (bits & 2) != 0;
    switches.pages = (bits & 4) != 0;
    switches.join_lines = (bits & 8) != 0;
    runs.push_back(switches);
  }
  return runs;
}

TEST(RunIndex, WholeWordsOverWholeLinesAtEveryChunkEdge) {
  // A chunk edge at every byte of words at a line's start and end, next to
  // ASCII word and non-word bytes, next to word characters of two, three
  // and four bytes and non-word ones of three and four (in either case
  // under /u), after a CR, around form feeds, and in a last line without a
  // line end.
  const std::string document =
      "cat\nxcat catx\r\ncat_ (cat) Cat.\n\u00e9cat cat\u00c9 \u4e2dcat\n"
      "\u2013cat\u2013 \U0001f600cat\U0001f600 \U0001d400cat\n\fcat\f\n"
      "\u00c9COLE \u00e9cole\u00e9 x\u00e9cole\ncat cat\r\nthe cat"s;
  const std::string words = "cat\n\u00e9cole\ncat cat\nthe cat\n\u4e2dcat\ncat x\ncat\u00e9\n.\n"s;
  for (const RunSwitches& switches : whole_word_line_runs()) {
    expect_same_index_at_every_chunk_edge(document, words, switches);
  }
}

TEST(RunIndex, WholeWordsOverWholeLinesAtTheLineWindowsEdge) {
  // Lines longer than the line window, a word placed at each byte around
  // the place where the window starts over, next to ASCII word and
  // non-word bytes and to a word character of two bytes; another word ends
  // each line.
  const std::string word = "cat";
  const std::size_t window = line_window_bytes(word.size());
  const std::string neighbours[] = {" ", "x", "\u00e9"};
  std::string document;
  for (std::size_t shift = 0; shift < 2 * MAX_CHARACTER_BYTES + 4; ++shift) {
    for (const std::string& before : neighbours) {
      for (const std::string& after : neighbours) {
        document.append(window - MAX_CHARACTER_BYTES - 4 + shift, '.');
        document.append(before).append(word).append(after);
        document.append(2 * window, ' ').append("dog\n");
      }
    }
  }
  const std::string words = word + "\ndog\n";
  const IndexLimits limits[] = {{INDEX_MEMORY_BUDGET, 1, 0}, {INDEX_MEMORY_BUDGET, 3, 1}};
  for (const RunSwitches& switches : whole_word_line_runs()) {
    const std::string expected = index_with(document, words, switches, nullptr);
    for (const IndexLimits& l : limits) {
      SCOPED_TRACE(describe(l) + ", " + describe(switches));
      ASSERT_EQ(index_with(document, words, switches, &l), expected);
    }
  }
}

TEST(RunIndex, HyphenJoinsAtEveryChunkEdge) {
  // A chunk edge at every byte of a text of hyphen joins of each hyphen,
  // chains of them, lines after a hyphen that start upper-case, with a
  // digit or after a blank line, CR LF line ends, a zero byte, form feeds,
  // and a last line without a line end that ends in a hyphen; the words in
  // both forms and the parts around the joins, under /j with /w, /u and /p.
  const std::string document =
      "the well-\r\nknown in-\nter\u2010\n  national cap\u00ad \r\ntions x-\nY z-\n9 \f"
      "re-\n\nsign a-\0b\nc d\u00e9-\n\u00e9t\u00e9 l'\u00c9-\n\u00e9cole\nend-"s;
  const std::string words =
      "well-known\nwellknown\nknown\ninternational\nin-ter\u2010national\ninter\nnational\n"
      "captions\ncap\u00adtions\ncap\ntions\nx- Y\nxY\nz- 9\nre- sign\nresign\na-c\nac\n"
      "d\u00e9\u00e9t\u00e9\nd\u00e9-\u00e9t\u00e9\n\u00e9t\u00e9\n\u00e9-\u00e9cole\n"
      "\u00e9cole\nend-\nend\n-known\nin-\n";
  std::vector<RunSwitches> runs;
  for (const unsigned bits : {0U, 1U, 3U, 5U, 7U}) {
    RunSwitches switches;
    switches.whole_lines = true;
    switches.join_lines = true;
    switches.whole_words = (bits & 1) != 0;
    switches.unicode_case = (bits & 2) != 0;
    switches.pages = (bits & 4) != 0;
    runs.push_back(switches);
  }
  for (const RunSwitches& switches : runs) {
    expect_same_index_at_every_chunk_edge(document, words, switches);
  }
}

TEST(RunIndex, AMillionWordsInOneRun) {
  // Words that cannot be found inside each other ("<12>" is not in "<123>"),
  // so that the index is known without the per-word reference: line i holds
  // the words 7i mod N and 7i+1 mod N.
  constexpr std::size_t WORDS = 1000000;
  constexpr std::size_t LINES = 50000;
  const auto token = [](std::size_t k) { return "<" + std::to_string(k) + ">"; };
  std::string words;
  for (std::size_t k = 0; k < WORDS; ++k) words += token(k) + "\n";
  std::string document;
  std::vector<std::vector<std::size_t>> lines_of(WORDS);
  for (std::size_t i = 1; i <= LINES; ++i) {
    const std::size_t first = 7 * i % WORDS;
    document += token(first) + " " + token(first + 1) + "\n";
    lines_of[first].push_back(i);
    lines_of[first + 1].push_back(i);
  }
  std::string expected = testing::TEST_HEADER;
  for (std::size_t k = 0; k < WORDS; ++k) {
    expected += "\r\n\r\n" + token(k) + ":\r\n   ";
    if (lines_of[k].empty()) expected += "[not found]";
    for (std::size_t n = 0; n < lines_of[k].size(); ++n) {
      expected += (n == 0 ? "" : ", ") + std::to_string(lines_of[k][n]);
    }
  }
  const IndexLimits limits{INDEX_MEMORY_BUDGET, 4, 0};
  EXPECT_TRUE(index_with(document, words, CaseMode::insensitive, &limits) == expected);
}

RunSwitches unicode_case() {
  RunSwitches switches;
  switches.unicode_case = true;
  return switches;
}

TEST(RunIndex, WordsReadAheadGiveTheBytesOfWordsReadInPlace) {
  // A words file far larger than what the words' reader holds ahead, with
  // blanks to trim, empty lines, CRs and mixed case, on several threads
  // (read ahead) against one (read in place); at the default budget, and
  // at one small enough for several batches.
  std::string words;
  std::string document;
  std::mt19937 random(5);
  const auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  while (words.size() < (std::size_t{1} << 20)) {
    std::string word;
    for (std::size_t k = 2 + below(10); k > 0; --k) word += "abcdeABCDE\xC3\x89"[below(12)];
    words += (below(8) == 0 ? " \t" : "") + word + (below(6) == 0 ? "\r\n\n" : "\n");
    if (below(40) == 0) document += word + (below(3) == 0 ? "\n" : " ");
  }
  const IndexLimits in_place{INDEX_MEMORY_BUDGET, 1, 0};
  for (const RunSwitches& switches :
       {RunSwitches(CaseMode::insensitive), RunSwitches(CaseMode::sensitive), unicode_case()}) {
    const std::string expected = index_with(document, words, switches, &in_place);
    for (const std::size_t budget : {INDEX_MEMORY_BUDGET, std::size_t{6} << 20}) {
      const IndexLimits limits{budget, 4, 0};
      SCOPED_TRACE(describe(limits) + (switches.unicode_case                  ? ", /u"
                                       : switches.mode == CaseMode::sensitive ? ", /c"
                                                                              : ""));
      EXPECT_TRUE(index_with(document, words, switches, &limits) == expected);
    }
  }
}

// Entries of tens of thousands of numbers, which the writers cut into
// units of whole rows formatted side by side: every unit's numbers, the
// rows across the cuts, an entry whose hits mostly lie after a Ctrl-Z (its
// count far below what the hits promised, so that its last units are
// empty), one with no number left at all, pages, repeats on a line, lines
// cut into pieces; in order and at offsets, one thread or several.
TEST(RunIndex, LongEntriesCutIntoUnits) {
  const auto lines = [](int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
  };
  std::string mixed;
  for (int i = 0; i < 90000; ++i) {
    mixed += i % 3 == 0 ? "a b c\n" : i % 3 == 1 ? "a a b\n" : "x a\n";
    if (i % 5000 == 0) mixed += std::string(600, 'a') + "\n";
  }
  const struct {
    const char* name;
    std::string document;
    std::string words;
    bool pages;
  } cases[] = {
      {"every line, every third line", mixed, "a\nb\nc\nzz\n", false},
      {"most hits after a Ctrl-Z", lines(9000, "a\n") + "\x1A" + lines(90000, "a q\n"), "q\na\n",
       false},
      {"a page a line", lines(70000, "a\f\n"), "a\n", true},
  };
  const IndexLimits limits[] = {
      {INDEX_MEMORY_BUDGET, 1, 0, IN_ORDER},
      {INDEX_MEMORY_BUDGET, 4, 65536, IN_ORDER},
      {INDEX_MEMORY_BUDGET, 7, 65536, AT_OFFSETS},
      {INDEX_MEMORY_BUDGET, 3, 100000, AT_OFFSETS},
      {4 << 20, 5, 65536, IN_ORDER},
  };
  for (const auto& c : cases) {
    RunSwitches switches;
    switches.pages = c.pages;
    const std::string expected = index_with(c.document, c.words, switches, nullptr);
    for (const IndexLimits& l : limits) {
      SCOPED_TRACE(std::string(c.name) + ", " + describe(l));
      EXPECT_EQ(index_with(c.document, c.words, switches, &l), expected);
    }
  }
}

// Thousands of words with short entries, many partitions of them: the
// writers join whole partitions into units that fill a block, never across
// the waves a spilled store is read back in; held and spilled, in order
// and at offsets.
TEST(RunIndex, ShortEntriesJoinedIntoUnits) {
  Corpus corpus(7);
  std::string document;
  for (int i = 0; i < 4000; ++i) {
    for (int k = 0; k < 12; ++k) document += "w" + std::to_string(corpus.below(2000)) + " ";
    document += "h\n";
  }
  std::string words;
  for (int i = 0; i < 2000; ++i) words += "w" + std::to_string(i * 7 % 2000) + "\n";
  words += "h\n";
  for (int i = 0; i < 500; ++i) words += "x" + std::to_string(i) + "\n";
  // The run of one batch, held, on one thread, as the other tests check it
  // against the per-word reference, which would take long here.
  const IndexLimits plain{INDEX_MEMORY_BUDGET, 1, 0, IN_ORDER};
  const std::string expected = index_with(document, words, CaseMode::insensitive, &plain);
  for (const std::size_t budget : {std::size_t{512} << 10, std::size_t{1} << 20}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      for (const EntryWriting writing : {IN_ORDER, AT_OFFSETS}) {
        const IndexLimits limits{budget, threads, 4096, writing};
        SCOPED_TRACE(describe(limits));
        EXPECT_EQ(index_with(document, words, CaseMode::insensitive, &limits), expected);
      }
    }
  }
}

TEST(RunIndex, HitsOverTheBudgetSpill) {
  // Short words hitting every line: the automaton fits a small budget, the
  // hit lists do not.
  std::string document;
  for (int i = 0; i < 3000; ++i) document += "abcdefghij\n";
  std::string words;
  for (char c = 'a'; c <= 'j'; ++c)
    words += std::string(1, c) + "\n" + c + static_cast<char>(c + 1) + "\n";
  const std::string expected = index_with(document, words, CaseMode::insensitive, nullptr);
  for (const std::size_t budget : {std::size_t{20000}, std::size_t{60000}}) {
    SCOPED_TRACE(budget);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
      for (const EntryWriting writing : {IN_ORDER, AT_OFFSETS}) {
        const IndexLimits limits{budget, threads, 1000, writing};
        SCOPED_TRACE(describe(limits));
        EXPECT_EQ(index_with(document, words, CaseMode::insensitive, &limits), expected);
      }
    }
  }
}

// The PDF reader linked in, as the program's module gives it.
const PdfFunctions PDF_READER{
    &read_pdf_pages,
    static_cast<PdfTextEnd (*)(std::string_view, std::size_t, std::size_t, PdfPageConsumer, void*)>(
        &extract_pdf_text),
    &pdf_thread_bytes,
};

// A PDF of random pages: lines of words in WinAnsi bytes, among them the
// letters, quotes, dashes and soft hyphens a typeset text prints, in both
// fonts; some pages empty, some PDFs with page labels.
testing::PdfLayout random_pdf(Corpus& random) {
  static const char* const vocabulary[] = {
      "apple",   "Apple", "APPLE",    "pie",  "cherry",        "caf\xE9",    "CAF\xC9", "\374ber",
      "it\x92s", "it's",  "co\xADop", "coop", "well\x96known", "well-known", "fi",      "FI",
      "x_y",     "12",    "-",        "+",    "stra\337e",
  };
  testing::PdfLayout layout;
  for (std::size_t page = 0, pages = 1 + random.below(30); page < pages; ++page) {
    std::vector<std::string> lines;
    for (std::size_t line = 0, count = page % 5 == 4 ? 0 : random.below(7); line < count; ++line) {
      std::string text;
      for (std::size_t word = 0, words = 1 + random.below(8); word < words; ++word) {
        if (word > 0) text += ' ';
        text += vocabulary[random.below(std::size(vocabulary))];
      }
      lines.push_back(text);
    }
    layout.pages.push_back(testing::text_page(lines, random.below(2) == 0));
  }
  if (random.below(2) == 0) {
    layout.labels.push_back({0, testing::LabelStyle::lower_roman, "", 0});
    layout.labels.push_back({random.below(layout.pages.size()), testing::LabelStyle::decimal,
                             random.below(2) == 0 ? "A-" : "", static_cast<int>(random.below(3))});
    if (layout.labels[1].first_page == 0) layout.labels.erase(layout.labels.begin());
  }
  return layout;
}

// The text pdftotext prints of `pdf`; `printed` is false when it could not
// be run.
std::string pdftotext_of(const testing::ScratchDir& dir, const std::string& pdf, bool& printed) {
  testing::write_file(dir.file("printed.pdf"), pdf);
  const testing::RunResult result =
      testing::run_program(testing::find_program("pdftotext"), {"printed.pdf", "-"}, dir.path);
  printed = result.exit_status == 0;
  return result.out;
}

struct PdfIndex {
  std::string index;
  std::vector<std::string> labels;
};

// The index of the PDF file `pdf_path` as the program makes it under /p:
// opened with its labels, its text extracted by `threads` threads into a
// temporary file, which run_index reads under `switches` and `limits`.
PdfIndex index_of_pdf(const testing::ScratchDir& dir, const std::string& pdf_path,
                      const RunSwitches& switches, const IndexLimits& limits, std::size_t threads) {
  PdfIndex got;
  TextInput document = open_text(pdf_path.c_str());
  TextInput words = open_text(dir.file("words").c_str());
  PdfInput pdf;
  EXPECT_EQ(open_pdf_input(document, pdf, &PDF_READER), PdfStatus::readable);
  EXPECT_EQ(extract_pdf_input(document, pdf, threads), PdfExtract::done);
  got.labels = pdf.labels;
  IndexWriter index = create_index(dir.file("index").c_str());
  EXPECT_EQ(run_index(document, words, index, testing::TEST_DOCUMENT_NAME, testing::TEST_STAMP,
                      switches, limits, pdf.labels),
            RunOutcome::written);
  got.index = testing::read_file(dir.file("index"));
  return got;
}

TEST(RunIndex, PdfUnderEverySwitchGivesTheBytesOfThePerWordReference) {
  if (testing::find_program("pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
  const IndexLimits limits[] = {
      {0, 1, 0, IN_ORDER},
      {2000, 2, 7, AT_OFFSETS},
      {0, 7, 3, IN_ORDER},
      {INDEX_MEMORY_BUDGET, 4, 64, AT_OFFSETS},
  };
  const std::size_t thread_counts[] = {0, 1, 2, 7, 15};
  std::size_t run = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    Corpus random(seed);
    testing::ScratchDir dir;
    const std::string pdf = make_pdf(random_pdf(random));
    testing::write_file(dir.file("book.pdf"), pdf);
    bool printed = false;
    const std::string text = pdftotext_of(dir, pdf, printed);
    ASSERT_TRUE(printed);
    SwitchCorpus corpus(seed, true);
    const std::string words = corpus.words(text, 1 + corpus.base.below(40));
    testing::write_file(dir.file("words"), words);
    for (RunSwitches switches : switch_combinations()) {
      // /x and /n each meet the other both on and off.
      const std::size_t roll = corpus.base.below(4);
      if (roll % 2 == 1) switches.excluded = random_excluded(corpus.base, text);
      if (roll >= 2) {
        switches.numbered = true;
        switches.first_number = static_cast<std::uint32_t>(corpus.base.below(20));
      }
      for (const IndexLimits& l : limits) {
        const std::size_t threads = thread_counts[run++ % std::size(thread_counts)];
        const PdfIndex got = index_of_pdf(dir, dir.file("book.pdf"), switches, l, threads);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) +
                     " extracting threads, " + describe(l) + ", " + describe(switches) +
                     describe_pages(switches, got.labels));
        ASSERT_EQ(got.index, index_with(text, words, switches, nullptr, got.labels));
      }
    }
  }
}

// Every combination of the switches with /p, each with /n, /x, both or
// neither: a locked PDF is not read, whatever else the run asks; the same
// combinations without /p read it as bytes.
TEST(LocatrixRun, LockedPdfIsNotReadableUnderEverySwitchThatReadsIt) {
  static const char* const flags[] = {"/c", "/w", "/l", "/r", "/u", "/j"};
  static const std::vector<std::string> pages[] = {{}, {"/n:3"}, {"/x:1-2"}, {"/x:2", "/n:0"}};
  struct Case {
    std::vector<std::string> switches;
    bool reads_pdf;
  };
  std::vector<Case> cases;
  for (unsigned bits = 0; bits < 128; ++bits) {
    Case c;
    for (std::size_t flag = 0; flag < std::size(flags); ++flag) {
      if ((bits >> flag & 1) != 0) c.switches.push_back(flags[flag]);
    }
    c.reads_pdf = (bits & 64) != 0;
    if (c.reads_pdf) c.switches.push_back("/p");
    const std::vector<std::string>& extra = pages[bits % std::size(pages)];
    c.switches.insert(c.switches.end(), extra.begin(), extra.end());
    cases.push_back(c);
  }
  testing::PdfLayout locked;
  locked.pages = {testing::text_page({"secret apple"}), testing::text_page({"more apples"})};
  locked.encrypted = true;
  locked.user_password = "secret";
  const std::string earlier =
      "Index source: locked.pdf\r\nCompiled on:  03/15/94  09:05:07\r\n\r\n\r\n\r\napple:\r\n   1";
  testing::ScratchDir dir;
  testing::write_file(dir.file("locked.pdf"), make_pdf(locked));
  testing::write_file(dir.file("words.txt"), "apple\nsecret\n");
  ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
  testing::ChildSetup setup;
  setup.dir = dir.path;
  setup.environment = {{"LOCATRIX_THREADS", "4"}, {"TMPDIR", dir.file("tmp")}};
  setup.shell_redirect = "2>err.txt";
  const std::vector<std::string> names = {"err.txt", "locked.idx", "locked.pdf", "tmp",
                                          "words.txt"};
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& s : c.switches) shown += " " + s;
    SCOPED_TRACE(shown.empty() ? "no switches" : shown);
    testing::write_file(dir.file("locked.idx"), earlier);
    std::vector<std::string> arguments = {"locked.pdf", "words.txt", "locked.idx"};
    arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
    const testing::RunResult result = testing::run_program(LOCATRIX_PROGRAM, arguments, setup);
    EXPECT_EQ(result.signal, 0);
    if (c.reads_pdf) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "ERROR: TEXT FILE NOT FOUND.  Type LOCATRIX /? for help.");
      EXPECT_EQ(testing::read_file(dir.file("err.txt")),
                "locatrix: locked.pdf: not a readable PDF\n");
      EXPECT_EQ(testing::read_file(dir.file("locked.idx")), earlier);
    } else {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_NE(testing::read_file(dir.file("locked.idx")), earlier);
    }
    EXPECT_EQ(testing::names_in(dir.path), names);
    EXPECT_EQ(testing::names_in(dir.file("tmp")), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace locatrix
