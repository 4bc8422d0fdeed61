// The switches of the command line: from the fourth argument on, each
// argument that is exactly "/c", "/w", "/l", "/p", "/r", "/u" or "/j" turns
// its mode of RunSwitches on, in any order, any number of times; every other
// argument there is ignored. "/j" takes the lines whole as "/l" does, so it
// turns that mode on too. The same seven in the third place stand where the
// index name belongs and are refused before any file is opened.
#pragma once

#include <span>
#include <string_view>

#include "index/run_switches.h"

namespace locatrix {

// Whether `argument` is exactly one of the seven switches.
bool is_switch(std::string_view argument);

// The modes turned on by `arguments`, the arguments from the fourth place
// on.
RunSwitches read_switches(std::span<const char* const> arguments);

}  // namespace locatrix
