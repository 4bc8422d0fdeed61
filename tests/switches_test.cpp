/*
 * Checks how program arguments turn into the modes of a run. Each row of arguments goes through
 * read_switches, and the result is written as a string of letters so that one comparison covers
 * every mode. is_switch is checked on its own for which strings count as a switch at all.
 */
#include "switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace locatrix {
namespace {

// The modes as a string of the letters turned on, in the order cwlpruj.
std::string letters(const RunSwitches& switches) {
  // The letters come in a fixed order whatever the order of the arguments, so rows that differ
  // only in order or repeats expect the same string.
  std::string on;
  if (switches.mode == CaseMode::sensitive) on += 'c';
  if (switches.whole_words) on += 'w';
  if (switches.whole_lines) on += 'l';
  if (switches.pages) on += 'p';
  if (switches.ranges) on += 'r';
  if (switches.unicode_case) on += 'u';
  if (switches.join_lines) on += 'j';
  return on;
}

TEST(ReadSwitches, Arguments) {
  struct Case {
    std::vector<const char*> arguments;  // from the fourth place on
    const char* expected;
  };
  // Switches match exactly and in lower case, and anything else is passed over without ending the
  // reading. "/j" turns on whole lines too, so alone it gives "lj".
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
  };
  for (const Case& c : cases) {
    std::string trace;
    // The quotes make empty arguments and stray blanks visible in a failure's trace.
    for (const char* argument : c.arguments) trace += std::string("'") + argument + "' ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(letters(read_switches(c.arguments)), c.expected);
  }
}

TEST(IsSwitch, ExactlyTheSeven) {
  struct Case {
    const char* argument;
    bool expected;
  };
  // Letters cannot be combined: "/cw" is no switch, not two.
  constexpr Case CASES[] = {
      {"/c", true},  {"/w", true},  {"/l", true},  {"/p", true},   {"/r", true},
      {"/u", true},  {"/j", true},  {"/U", false}, {"/J", false},  {"/uj", false},
      {"/C", false}, {"/W", false}, {"w", false},  {"//w", false}, {"", false},
      {"/", false},  {"/x", false}, {"/?", false}, {"/cw", false}, {"/c ", false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(is_switch(c.argument), c.expected);
  }
}

}  // namespace
}  // namespace locatrix
