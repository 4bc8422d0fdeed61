#include "index/pdf/pdf_module.h"

#include "sys/module_loader.h"

namespace locatrix {
namespace {

// The functions of the module; null when it cannot be loaded.
const PdfFunctions* find_module() {
  using Entry = const PdfFunctions* (*)();
  const auto entry = reinterpret_cast<Entry>(module_symbol(PDF_MODULE_NAME, PDF_MODULE_ENTRY));
  return entry != nullptr ? entry() : nullptr;
}

}  // namespace

const PdfFunctions* pdf_functions() {
  static const PdfFunctions* const functions = find_module();
  return functions;
}

}  // namespace locatrix
