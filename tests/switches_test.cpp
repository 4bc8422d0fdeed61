/*
 * Checks how command-line arguments turn into RunSwitches and which arguments count as switches at
 * all. The helpers letters and values flatten the parsed switches into one string, so a table row
 * states the whole outcome and a switch that sets too much fails as surely as one that sets too
 * little. Neither helper prints the book index or its format, which BookAndFormat compares member
 * by member. The IsSwitch tests look at form alone: an argument such as "/n:x" is a switch there,
 * while read_switches reports its value through BadSwitch.
 */
#include "switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace locatrix {
namespace {

// The modes as a string of the letters turned on, in the order cwlprujh.
std::string letters(const RunSwitches& switches) {
  // The order is that of the tests below, not of the arguments, so "/r /p /l /w /c" and "/c /w /l
  // /p /r" both give "cwlpr".
  std::string on;
  if (switches.mode == CaseMode::sensitive) on += 'c';
  if (switches.whole_words) on += 'w';
  if (switches.whole_lines) on += 'l';
  if (switches.pages) on += 'p';
  if (switches.ranges) on += 'r';
  if (switches.unicode_case) on += 'u';
  if (switches.join_lines) on += 'j';
  if (switches.running_heads) on += 'h';
  return on;
}

TEST(ReadSwitches, Arguments) {
  struct Case {
    std::vector<const char*> arguments;  // from the fourth place on
    const char* expected;
  };
  // The rows fix four rules. Matching is exact and case-sensitive, so "/W" and "/w " set nothing.
  // Unknown arguments are passed over without ending the scan, as in "junk /w more.txt /r".
  // Repeating a switch does not toggle it. "/j" turns on whole lines too, hence "lj".
  const Case cases[] = {
      {{}, ""},
      {{"/c"}, "c"},
      {{"/w"}, "w"},
      {{"/l"}, "l"},
      {{"/p"}, "p"},
      {{"/r"}, "r"},
      {{"/u"}, "u"},
      {{"/j"}, "lj"},
      {{"/c", "/w", "/l", "/p", "/r"}, "cwlpr"},
      {{"/j", "/u", "/r", "/p", "/w", "/c"}, "cwlpruj"},
      {{"/U", "/J", "u", "j"}, ""},
      {{"/r", "/p", "/l", "/w", "/c"}, "cwlpr"},
      {{"/l", "/c", "/r", "/w", "/p"}, "cwlpr"},
      {{"/w", "/r"}, "wr"},
      {{"/p", "/l"}, "lp"},
      {{"/w", "/w", "/w"}, "w"},
      {{"/r", "/c", "/r", "/c"}, "cr"},
      {{"/C"}, ""},
      {{"/W", "/L", "/P", "/R"}, ""},
      {{"w", "c", "r"}, ""},
      {{"//w", "/w/", "/ w", "/w ", " /w", "-w", "\\w"}, ""},
      {{""}, ""},
      {{"", "/p", ""}, "p"},
      {{"junk", "/w", "more.txt", "/r", "/x", "/"}, "wr"},
      {{"xyz", "/c"}, "c"},
      {{"/?", "--help", "/l"}, "l"},
      {{"/h"}, "h"},
      {{"/j", "/h", "/p", "/h"}, "lpjh"},
      {{"/H", "/hh", "h", "/h:", "/h "}, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    // The quotes make blanks inside an argument visible in a failure message, telling "/w " from
    // "/w".
    for (const char* argument : c.arguments) trace += std::string("'") + argument + "' ";
    SCOPED_TRACE(trace);
    // Called without a BadSwitch: a caller that does not want to hear of bad values may leave it
    // out.
    EXPECT_EQ(letters(read_switches(c.arguments)), c.expected);
  }
}

// The eight are the letters that take no value and that the helper letters prints; "/b" and the
// switches with a value have tests of their own below.
TEST(IsSwitch, ExactlyTheEight) {
  struct Case {
    const char* argument;
    bool expected;
  };
  // "/x" is false for want of its colon, and "/uj" and "/cw" show that letters cannot be combined
  // in one argument.
  constexpr Case CASES[] = {
      {"/c", true},   {"/w", true},   {"/l", true},  {"/p", true},   {"/r", true},  {"/u", true},
      {"/j", true},   {"/U", false},  {"/J", false}, {"/uj", false}, {"/C", false}, {"/W", false},
      {"w", false},   {"//w", false}, {"", false},   {"/", false},   {"/x", false}, {"/?", false},
      {"/cw", false}, {"/c ", false}, {"/h", true},  {"/H", false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(is_switch(c.argument), c.expected);
  }
}

TEST(IsSwitch, ValueSwitchesWhateverTheirValue) {
  struct Case {
    const char* argument;
    bool expected;
  };
  // The prefix up to and including the colon decides. "/n:" and "/x:0" are switches although
  // read_switches refuses their values, while "/h:1" is none because "/h" takes no value.
  constexpr Case CASES[] = {
      {"/n:5", true}, {"/n:", true},    {"/n:x", true},  {"/x:1-6", true}, {"/x:", true},
      {"/x:0", true}, {"/n", false},    {"/N:5", false}, {"/X:1", false},  {"/n5", false},
      {"n:5", false}, {" /n:5", false}, {"/x1", false},  {"/h:1", false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(is_switch(c.argument), c.expected);
  }
}

// The values set, as "n=N" when numbered and "x=F-L,..." when pages are
// left out, with the first bad switch as "bad ARGUMENT: WHY".
std::string values(std::span<const char* const> arguments) {
  BadSwitch bad;
  const RunSwitches switches = read_switches(arguments, &bad);
  // The letters come first and each later part brings its own leading space, so a row without
  // letters expects a string that starts with a blank, such as " n=5".
  std::string text = letters(switches);
  if (switches.numbered) text += " n=" + std::to_string(switches.first_number);
  if (!switches.excluded.ranges.empty()) {
    text += " x=";
    // Every range is written with both ends and a trailing comma, so the single page 2 reads
    // "2-2,".
    for (const PageRange range : switches.excluded.ranges) {
      text += std::to_string(range.first) + '-' + std::to_string(range.last) + ',';
    }
  }
  // An empty reason means that no bad switch was met; the reason, not the argument, is what tells.
  if (!bad.why.empty()) {
    text += " bad " + std::string(bad.argument) + ": " + std::string(bad.why);
  }
  return text;
}

TEST(ReadSwitches, ValueSwitches) {
  struct Case {
    std::vector<const char*> arguments;  // from the fourth place on
    const char* expected;
  };
  // A later value replaces an earlier one whole: "/x:1" followed by "/x:4-6,2" leaves page 1 in
  // and gives "2-2,4-6,", sorted by page. Leading zeros are dropped, so "007" is 7. The largest
  // number taken is 999999999, and 1000000000 is refused.
  const Case cases[] = {
      {{}, ""},
      {{"/n:5"}, " n=5"},
      {{"/p", "/n:0"}, "p n=0"},
      {{"/n:007", "/p"}, "p n=7"},
      {{"/n:999999999"}, " n=999999999"},
      {{"/n:5", "/n:9"}, " n=9"},
      {{"/x:2-3"}, " x=2-3,"},
      {{"/x:1", "/x:4-6,2"}, " x=2-2,4-6,"},
      {{"/x:1-6,107-113", "/w", "/r"}, "wr x=1-6,107-113,"},
      {{"/n:"}, " bad /n:: no number given"},
      {{"/n:-1"}, " bad /n:-1: not a whole number"},
      {{"/n: 5"}, " bad /n: 5: not a whole number"},
      {{"/n:1000000000"}, " bad /n:1000000000: number above 999999999"},
      {{"/x:"}, " bad /x:: no pages given"},
      {{"/x:0"}, " bad /x:0: page 0"},
      {{"/x:3-2"}, " bad /x:3-2: range backwards"},
      {{"/x:1,,3"}, " bad /x:1,,3: empty item"},
      {{"/x:1,"}, " bad /x:1,: empty item"},
      {{"/x:a"}, " bad /x:a: not a page number"},
      // A bad value sets nothing and the first one is named; the others
      // still hold.
      {{"/n:4", "/n:x", "/p"}, "p n=4 bad /n:x: not a whole number"},
      {{"/x:0", "/n:x", "/x:5"}, " x=5-5, bad /x:0: page 0"},
      // "/h" is a switch of its own, with no value.
      {{"/h", "/p"}, "ph"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* argument : c.arguments) trace += std::string("'") + argument + "' ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(values(c.arguments), c.expected);
  }
}

// The book index and its format: "/b", "/f:FORMAT" (the last one
// holding), the formats that are a book's only turning "/b" on, and a bad
// format refused with the others' values kept.
TEST(ReadSwitches, BookAndFormat) {
  struct Case {
    std::vector<const char*> arguments;  // from the fourth place on
    bool book;
    BookFormatKind format;
    const char* bad;  // the first bad switch as "ARGUMENT: WHY", or ""
  };
  // Only tex, md and html bring the book index with them, and the format that holds at the end
  // decides: "/f:tex /f:csv" leaves book false, whereas "/f:csv /b" has it from "/b". A refused
  // format leaves the earlier one standing, so "/f:json /f:xml /b" keeps json. "/F:tex" is no
  // switch and so is not reported as bad.
  const Case cases[] = {
      {{}, false, BookFormatKind::none, ""},
      {{"/b"}, true, BookFormatKind::none, ""},
      {{"/b", "/b"}, true, BookFormatKind::none, ""},
      {{"/B", "b", "/b "}, false, BookFormatKind::none, ""},
      {{"/f:text"}, false, BookFormatKind::text, ""},
      {{"/f:csv"}, false, BookFormatKind::csv, ""},
      {{"/f:json"}, false, BookFormatKind::json, ""},
      {{"/f:tex"}, true, BookFormatKind::tex, ""},
      {{"/f:md"}, true, BookFormatKind::md, ""},
      {{"/f:html"}, true, BookFormatKind::html, ""},
      {{"/f:csv", "/b"}, true, BookFormatKind::csv, ""},
      {{"/f:tex", "/f:csv"}, false, BookFormatKind::csv, ""},
      {{"/f:csv", "/f:md", "/w"}, true, BookFormatKind::md, ""},
      {{"/f:"}, false, BookFormatKind::none, "/f:: no format given"},
      {{"/f:TEX"},
       false,
       BookFormatKind::none,
       "/f:TEX: not a format (text, tex, md, html, csv, json)"},
      {{"/f:ind"},
       false,
       BookFormatKind::none,
       "/f:ind: not a format (text, tex, md, html, csv, json)"},
      {{"/f:json", "/f:xml", "/b"},
       true,
       BookFormatKind::json,
       "/f:xml: not a format (text, tex, md, html, csv, json)"},
      {{"/F:tex"}, false, BookFormatKind::none, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* argument : c.arguments) trace += std::string("'") + argument + "' ";
    SCOPED_TRACE(trace);
    BadSwitch bad;
    const RunSwitches switches = read_switches(c.arguments, &bad);
    EXPECT_EQ(switches.book, c.book);
    EXPECT_EQ(switches.format, c.format);
    // Empty when nothing was refused, which lets the rows without a bad switch expect "".
    const std::string named =
        bad.why.empty() ? "" : std::string(bad.argument) + ": " + std::string(bad.why);
    EXPECT_EQ(named, c.bad);
  }
}

TEST(IsSwitch, BookAndFormatWhateverItsValue) {
  struct Case {
    const char* argument;
    bool expected;
  };
  // As with the other value switches, the colon is needed and the value is not judged: "/f:xml" is
  // a switch here, though read_switches refuses that format.
  constexpr Case CASES[] = {
      {"/b", true},  {"/f:tex", true}, {"/f:", true},     {"/f:xml", true},
      {"/B", false}, {"/f", false},    {"/F:tex", false}, {"/bw", false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(is_switch(c.argument), c.expected);
  }
}

}  // namespace
}  // namespace locatrix
