// The entry of the collation module (collate_module.h): the functions of
// icu_collation.h.
#include "index/book/collate_module.h"
#include "index/book/icu_collation.h"

extern "C" __attribute__((visibility("default"))) const locatrix::CollateFunctions*
locatrix_collate_functions() {
  return locatrix::icu_collate_functions();
}
