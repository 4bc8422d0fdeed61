// The switches of the command line: from the fourth argument on, each
// argument that is exactly "/c", "/w", "/l", "/p", "/r", "/u", "/j", "/h"
// or "/b" turns its mode of RunSwitches on, in any order, any number of
// times, and each value switch ("/n:N", "/x:PAGES", "/f:FORMAT",
// value_switch.h) sets its value, the last one of a letter holding; every
// other argument there is ignored. "/j" takes the lines whole as "/l"
// does, so it turns that mode on too; "/f:tex", "/f:md" and "/f:html",
// formats of a book index only, turn "/b" on.
// The same switches in the third place stand where the index name belongs
// and are refused before any file is opened; so is a value switch whose
// value is not of its form, in any later place.
#pragma once

#include <span>
#include <string_view>

#include "index/run_switches.h"

namespace locatrix {

// Whether `argument` is exactly one of the switches, or a value switch
// whatever its value.
bool is_switch(std::string_view argument);

// A value switch refused: the argument as given, and a few words on why.
struct BadSwitch {
  std::string_view argument;
  std::string_view why;  // empty: no switch was refused
};

// The modes turned on and the values set by `arguments`, the arguments
// from the fourth place on. The first value switch whose value is not of
// its form is named in `*bad`, when given, and sets nothing.
RunSwitches read_switches(std::span<const char* const> arguments, BadSwitch* bad = nullptr);

}  // namespace locatrix
