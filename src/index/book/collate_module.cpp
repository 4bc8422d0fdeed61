/*
 * Keeps the module's table in a function-local static, so a failed load is remembered, not
 * retried.
 */
#include "index/book/collate_module.h"

#include "sys/module_loader.h"

namespace locatrix {

const CollateFunctions* collate_functions() {
  static const CollateFunctions* const functions =
      module_functions<CollateFunctions>(COLLATE_MODULE_NAME, COLLATE_MODULE_ENTRY);
  return functions;
}

}  // namespace locatrix
