#include "index/book/collate_module.h"

#include "sys/module_loader.h"

namespace locatrix {
namespace {

// The functions of the module; null when it cannot be loaded.
const CollateFunctions* find_module() {
  using Entry = const CollateFunctions* (*)();
  const auto entry =
      reinterpret_cast<Entry>(module_symbol(COLLATE_MODULE_NAME, COLLATE_MODULE_ENTRY));
  return entry != nullptr ? entry() : nullptr;
}

}  // namespace

const CollateFunctions* collate_functions() {
  static const CollateFunctions* const functions = find_module();
  return functions;
}

}  // namespace locatrix
