// A PDF document read as the text of its pages, for the runs that number
// pages (/p): the text is extracted by threads into an anonymous temporary
// file, a window of pages ahead of its writing, and that file is then read
// as the document, every page's text followed by one form feed
// (pdf_text.h). The text is never held whole in memory.
//
// The PDF is first opened and its page labels read (open_pdf_input), as a
// check that it is readable, before any other file is touched; its text is
// extracted later (extract_pdf_input), once the run's other checks are
// passed. poppler's own memory is outside the run's memory budget; the
// limits of the process bend the number of extracting threads instead.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "index/pdf/pdf_document.h"
#include "index/pdf/pdf_module.h"
#include "index/text_input.h"
#include "sys/mapped_file.h"

namespace locatrix {

// Pages ahead of the writing an extracting thread may take, for each
// thread: four of its runs of pages (PDF_RUN_PAGES), so that a page that
// takes long holds the others up seldom.
inline constexpr std::size_t PDF_WINDOW_PER_THREAD = 16;

// The most poppler's share of a run takes: the documents of the extracting
// threads together, by the estimate of what each takes, and the PDF's
// bytes mapped for them; twice the run's memory budget. poppler's memory
// is not counted in the budget, but grows with every thread by what its
// document holds, which a large manual's page tree and cross-reference
// table make several megabytes.
inline constexpr std::size_t PDF_DOCUMENTS_BYTES = std::size_t{128} << 20;

// Whether the document open in `document` starts with PDF_MAGIC; false
// when it cannot be read. Its read position is left alone.
bool is_pdf_input(const TextInput& document);

// A PDF document mapped into memory, with its pages' labels.
struct PdfInput {
  const PdfFunctions* functions = nullptr;  // the PDF reader's
  MappedFile mapped;
  std::size_t pages = 0;
  // One label for each page, or none when the PDF gives its pages no
  // labels of their own (every label empty).
  std::vector<std::string> labels;
  // What the document of the labels held after looking up every page, as
  // read_pdf_pages measured it; 0 when unknown.
  std::size_t document_bytes = 0;
  std::size_t opened_bytes = 0;  // of those, before it looked up a page
};

// The memory plan of the extracting threads of `pdf` (pdf_text.h): their
// documents within PDF_DOCUMENTS_BYTES besides the mapped PDF (none when
// that is larger), each as what the document of the
// labels held once opened, its page tree growing by what it held for each
// page, with the annotations of the PDF_REOPEN_PAGES pages it makes before
// it is opened anew and PDF_PAGE_WORK_BYTES; without those measures, each
// as `thread_bytes` throughout.
PdfMemoryPlan pdf_memory_plan(const PdfInput& pdf, std::size_t thread_bytes);

// Maps the PDF open in `document` into `pdf` and reads its page labels
// with `functions` (pdf_functions() in the program): `readable`,
// `not_readable` as open_pdf says, `failed` when there are no functions,
// the file cannot be mapped, or poppler or an allocation failed.
PdfStatus open_pdf_input(const TextInput& document, PdfInput& pdf, const PdfFunctions* functions);

// The extracting threads for a run of up to `threads` threads (0 counts
// as 1) when each takes `thread_bytes` and fit_memory_budget gives
// `fitted` for all of them: as many as `fitted` holds, at least 1.
std::size_t pdf_threads_fitting(std::size_t threads, std::size_t thread_bytes, std::size_t fitted);

// The extracting threads for a run of up to `threads` threads (0 counts
// as 1) when each takes `thread_bytes` of heap and the PDF `file_bytes`:
// as many as PDF_DOCUMENTS_BYTES holds besides the file, at least 1.
std::size_t pdf_threads_allowed(std::size_t threads, std::size_t thread_bytes,
                                std::size_t file_bytes);

enum class PdfExtract { done, failed, document_changed };

// Extracts the text of `pdf`, opened from `document` by open_pdf_input,
// on up to `threads` threads (fewer when their documents would take more
// than PDF_DOCUMENTS_BYTES, or the process limits leave too little room)
// into an anonymous temporary file, and makes that file
// `document`: a regular file in state good, with the identity (device and
// inode) of the PDF for the alias check of the index file. The mapping is
// released. `failed` when the file cannot be made or written, or poppler
// or an allocation failed; `document_changed` when the PDF changed while
// it was read; `document` is then as it was.
PdfExtract extract_pdf_input(TextInput& document, PdfInput& pdf, std::size_t threads);

}  // namespace locatrix
