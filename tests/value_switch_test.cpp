// Value switches: which arguments are value switches, the values of each
// letter with the reason a bad one is refused, the last one holding, and
// the pages left out asked at random and page after page.
#include "value_switch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace locatrix {
namespace {

// Only the start counts: "/n:" or "/x:" in lower case with nothing before it. The value may be
// empty or malformed, as judging it is left to the reading functions.
TEST(IsValueSwitch, ByItsStart) {
  struct Case {
    const char* argument;
    bool expected;
  };
  constexpr Case CASES[] = {
      {"", false},      {"/n:5", true},   {"/x:1-6", true}, {"/n:", true},    {"/x:", true},
      {"/n:abc", true}, {"/x:,", true},   {"/n", false},    {"/x", false},    {"/N:5", false},
      {"/X:1", false},  {"n:5", false},   {"/n=5", false},  {"//n:5", false}, {" /n:5", false},
      {"/p", false},    {"/nx:5", false}, {"/h", false},    {"/:5", false},   {"/n:/x:1", true},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(is_value_switch(c.argument), c.expected);
  }
}

TEST(ReadFirstNumber, Values) {
  struct Case {
    const char* value;
    const char* why;  // empty: of the form
    std::uint32_t number;
  };
  // The limit applies to the value, not to the count of digits, so leading zeros are harmless
  // however many there are. A character that is no digit outweighs the size:
  // "99999999999999999999a" is refused as not a whole number, not as too large.
  constexpr Case CASES[] = {
      {"", "no number given", 0},
      {"0", "", 0},
      {"1", "", 1},
      {"7", "", 7},
      {"007", "", 7},
      {"000000000000000000000042", "", 42},
      {"999999999", "", 999999999},
      {"1000000000", "number above 999999999", 0},
      {"99999999999999999999999999", "number above 999999999", 0},
      {"-1", "not a whole number", 0},
      {"+1", "not a whole number", 0},
      {" 1", "not a whole number", 0},
      {"1 ", "not a whole number", 0},
      {"1.5", "not a whole number", 0},
      {"1e3", "not a whole number", 0},
      {"0x10", "not a whole number", 0},
      {"12a", "not a whole number", 0},
      {"99999999999999999999a", "not a whole number", 0},
      {"\xD9\xA3", "not a whole number", 0},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.value);
    // A start value that no row expects, so that a refused value can be seen to leave the number
    // untouched.
    std::uint32_t number = 12345;
    EXPECT_EQ(read_first_number(c.value, number), c.why);
    EXPECT_EQ(number, *c.why == '\0' ? c.number : 12345);
  }
}

// The ranges as "first-last" items, comma-separated.
std::string shown(const ExcludedPages& pages) {
  std::string text;
  for (const PageRange range : pages.ranges) {
    // The comma goes before each item but the first, so no ranges give an empty string.
    if (!text.empty()) text += ',';
    text += std::to_string(range.first) + "-" + std::to_string(range.last);
  }
  return text;
}

TEST(ReadExcludedPages, Values) {
  struct Case {
    const char* value;
    const char* why;    // empty: of the form
    const char* pages;  // the ranges read, as shown()
  };
  // The ranges come out in ascending order, merged where they overlap or touch: "1-3,4-6" becomes
  // 1-6, while "1-3,5-6" stays apart because page 4 is missing. One bad item refuses the whole
  // list. Within an item the first page is judged before the last, so "0-a" reports page 0 and
  // "a-0" reports no page number; "5-0" reports page 0 rather than a backwards range.
  constexpr Case CASES[] = {
      {"", "no pages given", ""},
      {"1", "", "1-1"},
      {"1-6,107-113", "", "1-6,107-113"},
      {"107-113,1-6", "", "1-6,107-113"},
      {"3-3", "", "3-3"},
      {"5,3,4", "", "3-5"},
      {"1-5,3-7", "", "1-7"},
      {"1-3,4-6", "", "1-6"},
      {"1-3,5-6", "", "1-3,5-6"},
      {"2-9,4-5", "", "2-9"},
      {"4,4,4", "", "4-4"},
      {"007-010", "", "7-10"},
      {"999999999", "", "999999999-999999999"},
      {"1-999999999", "", "1-999999999"},
      {"1000000000", "page above 999999999", ""},
      {"1-1000000000", "page above 999999999", ""},
      {"0", "page 0", ""},
      {"00", "page 0", ""},
      {"0-5", "page 0", ""},
      {"1,0", "page 0", ""},
      {"6-1", "range backwards", ""},
      {"1-6,9-8", "range backwards", ""},
      {"1,,3", "empty item", ""},
      {"1,", "empty item", ""},
      {",1", "empty item", ""},
      {",", "empty item", ""},
      {"1-", "not a page number", ""},
      {"-3", "not a page number", ""},
      {"-", "not a page number", ""},
      {"1--3", "not a page number", ""},
      {"1-2-3", "not a page number", ""},
      {"1, 3", "not a page number", ""},
      {"1 -3", "not a page number", ""},
      {"a", "not a page number", ""},
      {"1;3", "not a page number", ""},
      {"+1", "not a page number", ""},
      {"0-a", "page 0", ""},
      {"a-0", "not a page number", ""},
      {"5-0", "page 0", ""},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.value);
    // Starts with a range already in place: a good value must replace it, not add to it, and a
    // refused one must leave it as 50-60.
    ExcludedPages pages{{{50, 60}}};
    EXPECT_EQ(read_excluded_pages(c.value, pages), c.why);
    EXPECT_EQ(shown(pages), *c.why == '\0' ? c.pages : "50-60");
  }
}

TEST(ReadValueSwitch, LastOneHoldsAndABadOneChangesNothing) {
  struct Case {
    std::vector<const char*> arguments;
    const char* why;  // of the last argument
    // Tells "/n:0" from no number given, since first_number is 0 in both cases.
    bool numbered;
    std::uint32_t first_number;
    const char* pages;
  };
  // The two letters are kept apart: in "/n:3", "/x:2", "/n:4" the second number replaces the first
  // and the pages stay. A repeated "/x:" replaces the earlier pages as well, so "1-6" followed by
  // "9" leaves 9-9 alone.
  const Case cases[] = {
      {{}, "", false, 0, ""},
      {{"/n:5"}, "", true, 5, ""},
      {{"/n:0"}, "", true, 0, ""},
      {{"/n:5", "/n:9"}, "", true, 9, ""},
      {{"/x:1-6"}, "", false, 0, "1-6"},
      {{"/x:1-6", "/x:9"}, "", false, 0, "9-9"},
      {{"/n:3", "/x:2", "/n:4"}, "", true, 4, "2-2"},
      {{"/n:"}, "no number given", false, 0, ""},
      {{"/n:5", "/n:x"}, "not a whole number", true, 5, ""},
      {{"/x:1-6", "/x:7-2"}, "range backwards", false, 0, "1-6"},
      {{"/x:"}, "no pages given", false, 0, ""},
      {{"/n:/x:1"}, "not a whole number", false, 0, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* argument : c.arguments) trace.append(argument).append(" ");
    SCOPED_TRACE(trace);
    ValueSwitches switches;
    std::string_view why;
    // Overwritten on each turn, so only the reason for the last argument is compared; without
    // arguments it stays empty.
    for (const char* argument : c.arguments) why = read_value_switch(argument, switches);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(switches.numbered, c.numbered);
    EXPECT_EQ(switches.first_number, c.first_number);
    EXPECT_EQ(shown(switches.excluded), c.pages);
  }
}

TEST(IsExcluded, AtRandomAndPageAfterPage) {
  // Both ways of asking agree with the items as written, over every page
  // up to past the last one; page after page also when a page is asked
  // twice, and when pages are skipped.
  struct Case {
    const char* value;
    // The same ranges as in value, unsorted and unmerged, so that the expected answers do not
    // depend on the reading code.
    std::vector<PageRange> items;
  };
  const Case cases[] = {
      {"1", {{1, 1}}},
      {"1-6,107-113", {{1, 6}, {107, 113}}},
      {"3,5,7", {{3, 3}, {5, 5}, {7, 7}}},
      {"2-4,4-8,20", {{2, 4}, {4, 8}, {20, 20}}},
      {"10-12,1", {{10, 12}, {1, 1}}},
      {"999999999", {{999999999, 999999999}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExcludedPages pages;
    // Has to be an ASSERT: going on after a refusal could call back() on an empty vector, which is
    // undefined.
    ASSERT_EQ(read_excluded_pages(c.value, pages), "");
    // Plain search through all items, with both ends of a range included.
    auto expected = [&](std::uint64_t page) {
      for (const PageRange item : c.items) {
        if (page >= item.first && page <= item.last) return true;
      }
      return false;
    };
    // The ranges are sorted and merged, so the last one ends highest. The loop stops before end,
    // which makes the final page asked two past that range.
    const std::uint64_t end = pages.ranges.back().last + 3ULL;
    // At most the last 200 pages are asked. For page 999999999 the loop runs from 999999802 to
    // 1000000001 instead of through a billion pages. The condition also keeps the unsigned
    // subtraction from wrapping on small values.
    const std::uint64_t from = end > 200 ? end - 200 : 0;
    // One cursor for each pattern of asking, because a cursor carries its state from call to call;
    // sharing one would mix the patterns. Within the loop the pages never go down.
    ExcludedCursor every;
    ExcludedCursor twice;
    ExcludedCursor skipping;
    for (std::uint64_t page = from; page < end; ++page) {
      SCOPED_TRACE(page);
      EXPECT_EQ(is_excluded(pages, page), expected(page));
      EXPECT_EQ(is_excluded_next(pages, every, page), expected(page));
      EXPECT_EQ(is_excluded_next(pages, twice, page), expected(page));
      EXPECT_EQ(is_excluded_next(pages, twice, page), expected(page));
      // With "3,5,7" this cursor is asked 0, 3, 6, 9, so it has to get past 5 and 7 without ever
      // being asked about them.
      if (page % 3 == 0) {
        EXPECT_EQ(is_excluded_next(pages, skipping, page), expected(page));
      }
    }
  }
  // Without ranges no page is excluded, and a new cursor must cope with having no range to look
  // at.
  const ExcludedPages none;
  ExcludedCursor cursor;
  EXPECT_FALSE(is_excluded(none, 1));
  EXPECT_FALSE(is_excluded_next(none, cursor, 1));
}

}  // namespace
}  // namespace locatrix
