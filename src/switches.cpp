/*
 * Turns the arguments into a RunSwitches: plain switches match a constant whole and set their mode
 * at once, while value switches gather in a ValueSwitches that is carried over after the loop.
 * What a format implies is settled last, once the loop has seen every argument. The plain switches
 * are listed both in is_switch and in read_switches, so a new one must go into both.
 */
#include "switches.h"

#include <utility>

#include "value_switch.h"

namespace locatrix {
namespace {

constexpr std::string_view CASE_SWITCH = "/c";
constexpr std::string_view WHOLE_WORDS_SWITCH = "/w";
constexpr std::string_view WHOLE_LINES_SWITCH = "/l";
constexpr std::string_view PAGES_SWITCH = "/p";
constexpr std::string_view RANGES_SWITCH = "/r";
constexpr std::string_view UNICODE_CASE_SWITCH = "/u";
constexpr std::string_view JOIN_LINES_SWITCH = "/j";
constexpr std::string_view RUNNING_HEADS_SWITCH = "/h";
constexpr std::string_view BOOK_SWITCH = "/b";

// Whether `format` is written only as a book index.
bool is_book_only(BookFormatKind format) {
  return format == BookFormatKind::tex || format == BookFormatKind::md ||
         format == BookFormatKind::html;
}

}  // namespace

bool is_switch(std::string_view argument) {
  return argument == CASE_SWITCH || argument == WHOLE_WORDS_SWITCH ||
         argument == WHOLE_LINES_SWITCH || argument == PAGES_SWITCH || argument == RANGES_SWITCH ||
         argument == UNICODE_CASE_SWITCH || argument == JOIN_LINES_SWITCH ||
         argument == RUNNING_HEADS_SWITCH || argument == BOOK_SWITCH || is_value_switch(argument);
}

RunSwitches read_switches(std::span<const char* const> arguments, BadSwitch* bad) {
  RunSwitches switches;
  ValueSwitches values;
  for (const char* const text : arguments) {
    const std::string_view argument = text;
    if (is_value_switch(argument)) {
      const std::string_view why = read_value_switch(argument, values);
      // An empty `why` doubles as the mark that nothing was refused yet, so `*bad` must arrive
      // with it empty; later refusals leave the first in place. `bad->argument` views the caller's
      // text.
      if (!why.empty() && bad != nullptr && bad->why.empty()) *bad = BadSwitch{argument, why};
      continue;
    }
    if (argument == CASE_SWITCH) switches.mode = CaseMode::sensitive;
    if (argument == WHOLE_WORDS_SWITCH) switches.whole_words = true;
    if (argument == WHOLE_LINES_SWITCH) switches.whole_lines = true;
    if (argument == PAGES_SWITCH) switches.pages = true;
    if (argument == RANGES_SWITCH) switches.ranges = true;
    if (argument == UNICODE_CASE_SWITCH) switches.unicode_case = true;
    if (argument == JOIN_LINES_SWITCH) {
      switches.join_lines = true;
      switches.whole_lines = true;
    }
    if (argument == RUNNING_HEADS_SWITCH) switches.running_heads = true;
    if (argument == BOOK_SWITCH) switches.book = true;
  }
  switches.numbered = values.numbered;
  switches.first_number = values.first_number;
  switches.excluded = std::move(values.excluded);
  switches.format = values.format;
  // Tested after the loop, so a format that a later switch replaced does not count. It only turns
  // the mode on: /b given with another format stays.
  if (is_book_only(switches.format)) switches.book = true;
  return switches;
}

}  // namespace locatrix
