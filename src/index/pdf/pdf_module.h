// The PDF reader as the program loads it: poppler and the code that calls
// it (pdf_document.h, pdf_text.h) stand in a module of their own, loaded
// only when a run reads a PDF, so that every other run starts without
// poppler's libraries (megabytes of address space at start, which a tight
// address-space limit may not leave).
//
// The module, PDF_MODULE_NAME, is found as every module of the program is
// (sys/module_loader.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "index/pdf/pdf_document.h"
#include "index/pdf/pdf_text.h"

namespace locatrix {

inline constexpr std::string_view PDF_MODULE_NAME = "locatrix-pdf.so";

// The module's entry, as it exports it.
inline constexpr const char* PDF_MODULE_ENTRY = "locatrix_pdf_functions";

// What the module does, as pdf_document.h and pdf_text.h say.
struct PdfFunctions {
  PdfPages (*read_pages)(std::string_view bytes) = nullptr;
  PdfTextEnd (*extract_text)(std::string_view bytes, std::size_t threads, std::size_t window,
                             PdfPageConsumer consume, void* context) = nullptr;
  std::size_t (*thread_bytes)(std::size_t file_bytes, std::size_t pages) = nullptr;
  // When set, extract_text with the threads stopping by a memory plan.
  PdfTextEnd (*extract_text_within)(std::string_view bytes, std::size_t threads, std::size_t window,
                                    const PdfMemoryPlan& memory, PdfPageConsumer consume,
                                    void* context) = nullptr;
};

// The module's functions, the module loaded at the first call and kept
// until the program ends; null when it cannot be found or loaded.
const PdfFunctions* pdf_functions();

}  // namespace locatrix
