// The program's modules: shared objects it loads only when a run needs
// them, so that every other run starts without the libraries they link
// (megabytes of address space at start, which a tight address-space limit
// may not leave).
//
// A module NAME is looked for beside the program (a build tree), then where
// it is installed: LIBDIR/locatrix/modules of the program's prefix
// (../lib/locatrix/modules from the program's directory). A module once
// loaded stays loaded until the program ends.
#pragma once

#include <string>
#include <string_view>

namespace locatrix {

// The address of `symbol` in the module `name`, found as said above; null
// when the module cannot be found or loaded or does not hold it.
void* module_symbol(std::string_view name, const char* symbol);

// The table of functions of the module `name`: the one its entry, the
// function `entry` that takes nothing, returns; null when the module or its
// entry cannot be found.
template <class Functions>
const Functions* module_functions(std::string_view name, const char* entry) {
  using Entry = const Functions* (*)();
  const auto function = reinterpret_cast<Entry>(module_symbol(name, entry));
  return function != nullptr ? function() : nullptr;
}

// The address of `symbol` in the shared object at `path`; null when it
// cannot be loaded or does not hold it.
void* load_module_symbol(const std::string& path, const char* symbol);

}  // namespace locatrix
