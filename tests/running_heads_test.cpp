// Running heads and feet: the keys of candidate lines, the candidates of a
// page, and which lines of a document's pages are running heads or feet.
#include "index/scan/running_heads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace locatrix {
namespace {

// A key is what stays the same from page to page. ASCII digits and Roman numerals go, ASCII
// letters become small, and runs of blanks, tabs and form feeds shrink to one space, with none at
// the ends. So "Page 3 of 10" gives "page of". A numeral must be a whole run of letters in one
// case: "mix" goes, as M and IX, but "Mix" and "remix" stay.
TEST(RunningHeadKey, Table) {
  struct Case {
    const char* line;
    const char* key;
  };
  // The rows with bytes above 0x7F settle what borders a numeral. An accented letter or a
  // combining accent joins the run and makes it a word, while a dash, a stray byte or a sequence
  // cut short does not. These bytes stay in the key unchanged, so a capital accented letter is not
  // made small and an Arabic digit is not dropped.
  constexpr Case CASES[] = {
      {"", ""},
      {" \t\f ", ""},
      {"12", ""},
      {"\f12", ""},
      {"  - 12 -  ", "- -"},
      {"iv", ""},
      {"XIV", ""},
      {"I", ""},
      {"d", ""},
      {"c)", ")"},
      {"Page 3 of 10", "page of"},
      {"Chapter 12: Graphical procedures", "chapter : graphical procedures"},
      {"\fChapter 12:\tGraphical  procedures  ", "chapter : graphical procedures"},
      {"CHAPTER XII", "chapter"},
      {"Chapter xii. The end", "chapter . the end"},
      {"12iv", ""},
      {"A3", "a"},
      {"x-ray", "-ray"},
      {"(iv)", "()"},
      {"I think", "think"},
      {"mix", ""},
      {"MIX", ""},
      {"Mix", "mix"},
      {"Xiv", "xiv"},
      {"mixed", "mixed"},
      {"remix", "remix"},
      {"iiii", "iiii"},
      {"vv 5", "vv"},
      {"a\t\t b", "a b"},
      {"  Intro \f", "intro"},
      {"Intro 1 2 3 end", "intro end"},
      {"\xC3\x89T\xC3\x89 3", "\xC3\x89t\xC3\x89"},
      {"\xC3\xA9iv", "\xC3\xA9iv"},
      {"iv\xC3\xA9", "iv\xC3\xA9"},
      {"e\xCC\x81iv", "e\xCC\x81iv"},
      {"\xE2\x80\x94iv\xE2\x80\x94", "\xE2\x80\x94\xE2\x80\x94"},
      {"\xFFiv", "\xFF"},
      {"\xC3iv", "\xC3"},
      {"iv\x80", "\x80"},
      {"\xD9\xA3 page", "\xD9\xA3 page"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(running_head_key(c.line), c.key);
  }
}

// The key of `text` handed over in parts of `part` bytes, held up to
// `held_limit` bytes.
HeadKey key_in_parts(std::string_view text, std::size_t part, std::size_t held_limit) {
  KeyBuilder builder = start_key(held_limit);
  // An empty text adds no part at all, so start_key followed by finish_key must give the empty key
  // by itself.
  for (std::size_t at = 0; at < text.size(); at += part) {
    add_key_text(builder, reinterpret_cast<const unsigned char*>(text.data()) + at,
                 std::min(part, text.size() - at));
  }
  // Finishing settles what the last part left open: a run such as "iv" at the very end is known to
  // be a numeral only once no letter can follow.
  return finish_key(builder);
}

TEST(KeyBuilder, EveryCutOfTheTextGivesTheWholeKey) {
  // The bytes around a run of letters, which decide whether it is a
  // numeral, fall in other parts than the run; so do the letters and the
  // bytes of a sequence.
  constexpr const char* LINES[] = {
      "",
      "Chapter XII: The end",
      "iv\xC3\xA9 xiv\xE2\x80\x94 \xE2\x80\x94iv",
      "\xC3\xA9iv e\xCC\x81iv iv\xCC\x81 iv\xC3",
      "iv\xF0\x9F\x98\x80\xF0\x9F\x98\x80 ix\x80\x80\x80\x80\x80",
      "mmmcmxcix MMMMCM mcmm Mix mixed 12iv 3 A3",
      "  a \t b  \f ",
      "dccclxxxviii dccclxxxviiii",
  };
  for (const char* line : LINES) {
    const std::string whole = running_head_key(line);
    // Parts of one byte cut between all bytes, and longer parts shift the cuts along the line. The
    // longest sequence here has four bytes, so parts of 1 to 3 always split it.
    for (std::size_t part = 1; part <= 7; ++part) {
      SCOPED_TRACE(std::string(line) + ", parts of " + std::to_string(part));
      // With no limit in effect the whole key is held and can be compared byte for byte with the
      // one made in a single call.
      const HeadKey key = key_in_parts(line, part, SIZE_MAX);
      EXPECT_EQ(key.held, whole);
      EXPECT_EQ(key.length, whole.size());
    }
  }
}

TEST(KeyBuilder, LongKeysHeldUpToTheLimit) {
  // Keys past the limit are the same when their text is, whoever cuts it,
  // and differ when a byte past the limit does.
  const std::string words = [] {
    std::string text;
    // Without its digits each round gives "word of ", 8 bytes, so the key has 400 * 8 - 1 = 3199
    // bytes once the last blank is dropped.
    for (int i = 0; i < 400; ++i) text += "Word" + std::to_string(i) + " of ";
    return text;
  }();
  const std::string key = running_head_key(words);
  // The checks below need a key that runs past the 16 bytes held, so a shorter one ends the test
  // here.
  ASSERT_GT(key.size(), 16u);
  const HeadKey held = key_in_parts(words, 5, 16);
  EXPECT_EQ(held.held, key.substr(0, 16));
  EXPECT_EQ(held.length, key.size());
  EXPECT_EQ(key_in_parts(words, 3, 16), held);
  std::string other = words;
  // This changes the "o" of the last "of", far beyond the 16 bytes held. The held text and the
  // length stay the same, so the keys can differ only by what is kept of the rest. The added "a"
  // in the next check changes the length as well.
  other[other.size() - 3] = 'X';
  EXPECT_NE(key_in_parts(other, 5, 16), held);
  EXPECT_NE(key_in_parts(words + "a", 5, 16), held);
  // Keys within the limit are held whole, with the hash of no bytes.
  EXPECT_EQ(key_in_parts("Short 1", 2, 16), key_in_parts("short", 16, 16));
}

TEST(KeyBuilder, NumeralsOfAnyLength) {
  // The M's of a numeral are counted, not held: a run of a million of
  // them is a numeral, and one with a letter after it is a word.
  const std::string thousands(1000000, 'M');
  struct Case {
    std::string text;
    std::uint64_t length;  // of the key
  };
  // A numeral adds nothing to the length, but a run that proves to be a word counts in full: the
  // million M's and an "a" make 1,000,001. Small letters after the capitals, or a small "x" before
  // them, also make it a word.
  const Case cases[] = {
      {thousands, 0},
      {thousands + "CMXCIX", 0},
      {"Part " + thousands + " 3", 4},
      {thousands + "a", thousands.size() + 1},
      {thousands + "cm", thousands.size() + 2},
      {"x" + thousands, thousands.size() + 1},
      {thousands + "\xC3\xA9", thousands.size() + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8) + "... of " + std::to_string(c.text.size()));
    // Parts of 4096 bytes spread the run over about 245 calls, so the count of M's must carry over
    // from one to the next.
    const HeadKey key = key_in_parts(c.text, 4096, KEY_HELD_BYTES);
    EXPECT_EQ(key.length, c.length);
    // When the run proves to be a word, its counted M's must still appear in the held text, up to
    // KEY_HELD_BYTES.
    EXPECT_EQ(key.held.size(), std::min<std::uint64_t>(c.length, KEY_HELD_BYTES));
  }
}

// Lines of blanks, tabs and form feeds are passed over from both ends, and lines are numbered from
// 0. A single line with text is both head and foot.
TEST(FindPageEdges, FirstAndLastLinesWithText) {
  struct Case {
    std::vector<std::string_view> lines;
    bool has_candidates;
    std::size_t head_line;
    std::size_t foot_line;
  };
  const Case cases[] = {
      {{}, false, 0, 0},
      {{"", " ", "\t\f"}, false, 0, 0},
      {{"one"}, true, 0, 0},
      {{"", "  one  ", ""}, true, 1, 1},
      {{"head", "text", "foot"}, true, 0, 2},
      {{"\f", " \t", "head", "", "text", "foot", "  ", ""}, true, 2, 5},
      {{"\fhead", "foot\f"}, true, 0, 1},
      {{"-", ""}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.size());
    const PageEdges page = find_page_edges(c.lines);
    EXPECT_EQ(page.has_candidates, c.has_candidates);
    if (!c.has_candidates) continue;
    EXPECT_EQ(page.head_line, c.head_line);
    // The candidate is the line as it stands, outer blanks and form feeds included; those go when
    // its key is made.
    EXPECT_EQ(page.head, c.lines[c.head_line]);
    EXPECT_EQ(page.foot_line, c.foot_line);
    EXPECT_EQ(page.foot, c.lines[c.foot_line]);
  }
}

using Page = std::vector<std::string_view>;

std::vector<PageEdges> edges_of(const std::vector<Page>& pages) {
  std::vector<PageEdges> edges;
  edges.reserve(pages.size());
  for (const Page& page : pages) edges.push_back(find_page_edges(page));
  return edges;
}

// The lines of each page that are running heads or feet.
std::vector<std::vector<std::size_t>> running_lines(const std::vector<Page>& pages) {
  const std::vector<PageEdges> edges = edges_of(pages);
  const std::vector<RunningEdges> running = find_running_edges(edges);
  EXPECT_EQ(running.size(), pages.size());
  std::vector<std::vector<std::size_t>> lines(pages.size());
  for (std::size_t page = 0; page < pages.size(); ++page) {
    // Body lines are asked about too, so one with the same text as a running head must be refused
    // by its place on the page.
    for (std::size_t line = 0; line < pages[page].size(); ++line) {
      if (is_running_line(edges[page], running[page], line)) lines[page].push_back(line);
    }
  }
  return lines;
}

// A key must be a head on three pages, or a foot on three, and the two counts are not added: two
// heads and two feet make nothing run. A bare number runs even on a single page. A page of one
// line counts on both sides, so in the row with four pages of "Draft" there are three heads and
// three feet, and all four lines run.
TEST(FindRunningEdges, Documents) {
  struct Case {
    const char* what;
    std::vector<Page> pages;
    std::vector<std::vector<std::size_t>> running;
  };
  const Case cases[] = {
      {"no pages", {}, {}},
      {"a head on three pages, numbered",
       {{"Chapter 12: Graphical procedures", "text", "more"},
        {"Chapter 12: Graphical procedures", "other"},
        {"CHAPTER 12: GRAPHICAL PROCEDURES", "last"}},
       {{0}, {0}, {0}}},
      {"a head on two pages only",
       {{"Chapter 1", "text", "more"}, {"Chapter 1", "other", "end"}, {"Preface", "x", "y"}},
       {{}, {}, {}}},
      {"a unique head among repeated ones",
       {{"Notes", "a", "b"}, {"Notes", "k", "q"}, {"Notes", "e", "f"}, {"Index", "g", "h"}},
       {{0}, {0}, {0}, {}}},
      {"bare page numbers as feet, on any page",
       {{"one", "text", "", "12"}, {"two", "text", "  xiv  "}},
       {{3}, {2}}},
      {"page of pages as feet",
       {{"a", "b", "Page 1 of 3"}, {"k", "q", "Page 2 of 3"}, {"e", "f", "Page 3 of 3"}},
       {{2}, {2}, {2}}},
      {"heads and feet counted apart",
       {{"Notes", "a", "b"}, {"k", "q", "Notes"}, {"e", "f", "Notes"}},
       {{}, {}, {}}},
      {"one key on two heads and two feet",
       {{"Notes", "Notes"}, {"Notes", "f"}, {"g", "Notes"}},
       {{}, {}, {}}},
      {"a page of one line: head and foot at once",
       {{"Summary", "a", "b"}, {"Summary", "k", "q"}, {"Summary"}},
       {{0}, {0}, {0}}},
      {"a page of one line as a foot",
       {{"a", "b", "Draft"}, {"k", "q", "Draft"}, {"Draft"}},
       {{2}, {2}, {0}}},
      {"a page of one line counts as both",
       {{"Draft"}, {"Draft"}, {"Draft", "a"}, {"b", "Draft"}},
       {{0}, {0}, {0}, {1}}},
      {"a bare number alone on a page", {{"", "  7  ", ""}}, {{1}}},
      {"blank pages and blank lines around",
       {{"", "\f", "Head", "text", "Foot", ""},
        {" ", "\t"},
        {"Head", "x", "Foot"},
        {"", "Head", "y", "Foot", " "}},
       {{2, 4}, {}, {0, 2}, {1, 3}}},
      {"the same text as a head and a body line",
       {{"Title", "Title"}, {"Title", "z"}, {"Title", "w"}},
       {{0}, {0}, {0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(running_lines(c.pages), c.running);
  }
}

TEST(RunningEdges, CountedPageByPage) {
  // Counting the pages one by one and asking afterwards gives what the
  // whole document gives.
  const std::vector<Page> pages = {{"Head 1", "a"}, {"Head 2", "b", "3"}, {"Head 3"}, {"k"}};
  const std::vector<PageEdges> edges = edges_of(pages);
  EdgeKeyCounts counts;
  // All pages must be counted before the first is judged. Asked after its own page alone, "Head 1"
  // would have a count of one and not run.
  for (const PageEdges& page : edges) count_page_edges(counts, page);
  const std::vector<RunningEdges> whole = find_running_edges(edges);
  const bool heads[] = {true, true, true, false};
  // The foot of the second page runs as a bare number. The one line of the third is "Head 3",
  // which runs as a head but is a foot on that page alone.
  const bool feet[] = {false, true, false, false};
  for (std::size_t page = 0; page < pages.size(); ++page) {
    SCOPED_TRACE(page);
    const RunningEdges running = running_edges(counts, edges[page]);
    EXPECT_EQ(running.head, heads[page]);
    EXPECT_EQ(running.foot, feet[page]);
    EXPECT_EQ(whole[page].head, running.head);
    EXPECT_EQ(whole[page].foot, running.foot);
  }
}

}  // namespace
}  // namespace locatrix
