/*
 * Looks the module's function table up once; a null from a failed load is kept too, not retried.
 */
#include "index/book_module.h"

#include "sys/module_loader.h"

namespace locatrix {

const BookFunctions* book_functions() {
  static const BookFunctions* const functions =
      module_functions<BookFunctions>(BOOK_MODULE_NAME, BOOK_MODULE_ENTRY);
  return functions;
}

}  // namespace locatrix
