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

// Pages ahead of the writing an extracting thread may take, for each thread.
inline constexpr std::size_t PDF_WINDOW_PER_THREAD = 4;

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
};

// Maps the PDF open in `document` into `pdf` and reads its page labels
// with `functions` (pdf_functions() in the program): `readable`,
// `not_readable` as open_pdf says, `failed` when there are no functions,
// the file cannot be mapped, or poppler or an allocation failed.
PdfStatus open_pdf_input(const TextInput& document, PdfInput& pdf, const PdfFunctions* functions);

// The extracting threads for a run of up to `threads` threads (0 counts
// as 1) when each takes `thread_bytes` and fit_memory_budget gives
// `fitted` for all of them: as many as `fitted` holds, at least 1.
std::size_t pdf_threads_fitting(std::size_t threads, std::size_t thread_bytes, std::size_t fitted);

enum class PdfExtract { done, failed, document_changed };

// Extracts the text of `pdf`, opened from `document` by open_pdf_input,
// on up to `threads` threads (fewer when the process limits leave too
// little room) into an anonymous temporary file, and makes that file
// `document`: a regular file in state good, with the identity (device and
// inode) of the PDF for the alias check of the index file. The mapping is
// released. `failed` when the file cannot be made or written, or poppler
// or an allocation failed; `document_changed` when the PDF changed while
// it was read; `document` is then as it was.
PdfExtract extract_pdf_input(TextInput& document, PdfInput& pdf, std::size_t threads);

}  // namespace locatrix
