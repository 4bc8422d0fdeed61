/*
 * Loads the PDF module once and keeps the result, even null, for later calls.
 */
#include "index/pdf/pdf_module.h"

#include "sys/module_loader.h"

namespace locatrix {

const PdfFunctions* pdf_functions() {
  static const PdfFunctions* const functions =
      module_functions<PdfFunctions>(PDF_MODULE_NAME, PDF_MODULE_ENTRY);
  return functions;
}

}  // namespace locatrix
