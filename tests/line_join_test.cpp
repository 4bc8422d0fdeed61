// What the join reads of a line's text as it stands in the document: the
// hyphen it ends in after a letter, and whether it starts with a lower-case
// letter, for the text seen whole and in parts cut at every byte.
#include "index/scan/line_join.h"

#include <gtest/gtest.h>

#include <string>

namespace locatrix {
namespace {

using namespace std::string_literals;

const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The edges of `text` seen whole, and cut in two at `cut` and then a byte
// at a time from there.
LineEdges edges_of(const std::string& text, std::size_t cut) {
  LineEdges edges;
  start_line_edges(edges);
  watch_line_text(edges, bytes_of(text), cut);
  for (std::size_t at = cut; at < text.size(); ++at) watch_line_text(edges, bytes_of(text) + at, 1);
  return edges;
}

TEST(LineEndHyphen, ALetterAndAHyphenBeforeTrailingBlanks) {
  const struct {
    std::string text;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"-", 0},
      {"  -  ", 0},
      {"well-", 1},
      {"well-  \t", 1},
      {"cap\u00ad", 2},
      {"cap\u00ad ", 2},
      {"well\u2010", 3},
      {"x \u00e9-", 1},    // a letter of two bytes
      {"\u4e2d-", 1},      // a letter of no case (Lo)
      {"\u02b0-", 1},      // a modifier letter (Lm)
      {"\U00010400-", 1},  // a letter of four bytes
      {"1990-", 0},        // a digit
      {"_-", 0},           // connector punctuation
      {"a\u0301-", 0},     // a mark
      {"a -", 0},          // a blank between
      {"a\t-", 0},
      {"a\u00a0-", 0},                  // a no-break space between
      {"a--", 0},                       // a hyphen before
      {"a\u2011", 0},                   // the non-breaking hyphen is none of the three
      {"a\u2013", 0},                   // nor a dash
      {"a-b", 0},                       // the hyphen not last
      {"a-\u00ad", 0},                  // a soft hyphen after a hyphen
      {"\xC3-", 0},                     // a byte that starts a sequence it does not finish
      {"\x80-", 0},                     // a continuation byte alone
      {"\xC3\xA9\x80-", 0},             // a letter and a stray continuation byte
      {"a\xE2\x80", 0},                 // the start of U+2010 only
      {"\xE2\x80\x90\xE2\x80\x90", 0},  // U+2010 twice
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(::testing::PrintToString(c.text) + ", cut at " + std::to_string(cut));
      EXPECT_EQ(line_end_hyphen(edges_of(c.text, cut)), c.expected);
    }
  }
}

TEST(StartsWithLowerCase, TheFirstCharacterAfterBlanksAndTabs) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"", false},
      {" \t ", false},
      {"known", true},
      {" \t tions", true},
      {"Known", false},
      {"1st", false},
      {"-known", false},
      {"\u00e9cole", true},
      {"\u00c9cole", false},
      {"\u00dfe", true},       // Ll without an upper-case letter of its own
      {"\u03c3\u03bf", true},  // Greek
      {"\u01c5x", false},      // titlecase (Lt)
      {"\u02b0x", false},      // a modifier letter (Lm)
      {"\u4e2d", false},       // a letter of no case (Lo)
      {"\u00a0a", false},      // a no-break space is no blank here
      {"\u00ada", false},      // nor a soft hyphen
      {"\xC3", false},         // a sequence not finished
      {"\xC3"
       "a",
       false},  // ... nor valid
      {"\x80"
       "a",
       false},
      {"\U0001d41a", true},  // mathematical small a, four bytes
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(::testing::PrintToString(c.text) + ", cut at " + std::to_string(cut));
      EXPECT_EQ(starts_with_lower_case(edges_of(c.text, cut)), c.expected);
    }
  }
}

TEST(LineEdges, BothEdgesOfOneLine) {
  // The first character is known once it is whole, whatever follows; the
  // end is what the text seen last ends in.
  const LineEdges edges = edges_of("  tions cap-  "s, 3);
  EXPECT_TRUE(starts_with_lower_case(edges));
  EXPECT_EQ(line_end_hyphen(edges), 1U);
  const LineEdges one = edges_of("a-"s, 0);
  EXPECT_TRUE(starts_with_lower_case(one));
  EXPECT_EQ(line_end_hyphen(one), 1U);
}

// A join's line starts, as add_line_start records them.
struct Start {
  std::uint64_t position;
  std::uint64_t hyphen;
};

// A join of `starts`, in order, numbered from 1, in `buffer`.
LineJoin join_of(std::initializer_list<Start> starts, LineStart* buffer, std::size_t capacity) {
  LineJoin join;
  join.starts = buffer;
  join.starts_capacity = capacity;
  std::uint64_t number = 0;
  for (const Start& start : starts) add_line_start(join, start.position, ++number, start.hyphen);
  return join;
}

TEST(UnhyphenatedStart, OverTheHyphensLeftOut) {
  // "x in-" / "ter\u2010" / "national y": the joined text "x in-ter‐national
  // y", line 2 at 5 after a hyphen of 1 byte, line 3 at 11 after one of 3.
  LineStart buffer[8];
  const LineJoin join = join_of({{0, 0}, {5, 1}, {11, 3}}, buffer, 8);
  const struct {
    const char* name;
    std::uint64_t end;
    std::size_t length;
    std::uint64_t start;
    bool spans;
  } cases[] = {
      {"within a line", 4, 2, 2, false},
      {"ending right before a hyphen", 4, 4, 0, false},
      {"starting right after a hyphen", 8, 3, 5, false},
      {"over one hyphen", 8, 5, 2, true},
      {"over both hyphens", 19, 13, 2, true},
      {"from the first character over both", 19, 15, 0, true},
      {"over the second only", 19, 11, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool spans = false;
    EXPECT_EQ(unhyphenated_start(join, c.end, c.length, spans), c.start);
    EXPECT_EQ(spans, c.spans);
  }
}

TEST(NextHyphenStart, TheFirstAtOrAfterAPosition) {
  LineStart buffer[8];
  const LineJoin join = join_of({{0, 0}, {5, 1}, {7, 0}, {11, 3}}, buffer, 8);
  const struct {
    std::uint64_t from;
    std::uint64_t expected;
    std::size_t bytes;
  } cases[] = {
      {0, 4, 1}, {4, 4, 1}, {5, 8, 3}, {8, 8, 3}, {9, NO_HYPHEN, 0}, {20, NO_HYPHEN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::size_t bytes = 0;
    EXPECT_EQ(next_hyphen_start(join, c.from, bytes), c.expected);
    if (c.expected != NO_HYPHEN) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  LineStart none[2];
  std::size_t bytes = 0;
  EXPECT_EQ(next_hyphen_start(join_of({}, none, 2), 0, bytes), NO_HYPHEN);
}

}  // namespace
}  // namespace locatrix
