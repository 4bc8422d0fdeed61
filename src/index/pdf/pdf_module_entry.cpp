// The entry of the PDF module (pdf_module.h): the functions of
// pdf_document.h and pdf_text.h that the program calls.
#include "index/pdf/pdf_document.h"
#include "index/pdf/pdf_module.h"
#include "index/pdf/pdf_text.h"

namespace {

constexpr locatrix::PdfFunctions FUNCTIONS{
    &locatrix::read_pdf_pages,
    static_cast<locatrix::PdfTextEnd (*)(std::string_view, std::size_t, std::size_t,
                                         locatrix::PdfPageConsumer, void*)>(
        &locatrix::extract_pdf_text),
    &locatrix::pdf_thread_bytes,
    &locatrix::extract_pdf_text_within,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const locatrix::PdfFunctions*
locatrix_pdf_functions() {
  return &FUNCTIONS;
}
