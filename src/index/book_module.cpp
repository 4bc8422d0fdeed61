#include "index/book_module.h"

#include "sys/module_loader.h"

namespace locatrix {
namespace {

// The functions of the module; null when it cannot be loaded.
const BookFunctions* find_module() {
  using Entry = const BookFunctions* (*)();
  const auto entry = reinterpret_cast<Entry>(module_symbol(BOOK_MODULE_NAME, BOOK_MODULE_ENTRY));
  return entry != nullptr ? entry() : nullptr;
}

}  // namespace

const BookFunctions* book_functions() {
  static const BookFunctions* const functions = find_module();
  return functions;
}

}  // namespace locatrix
