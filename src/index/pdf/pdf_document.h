// PDF documents as poppler reads them: whether a document is a PDF at all,
// whether poppler can read it, its pages' printed labels, and the text of
// a page.
//
// A PDF is readable when poppler parses it (rebuilding a broken
// cross-reference table when it must), no password is needed to open it,
// it has at least one page and it is at most INT_MAX bytes long (the most
// poppler reads from memory). poppler's objects must not be shared between
// threads: each thread opens a document of its own on the same bytes, which
// must outlive it. poppler's own complaints about a damaged file are kept
// off standard error.
//
// Nothing here throws. poppler is built without exceptions, so one that
// passes through it (a failed allocation) runs none of its cleanups: its
// locks may stay held and its objects half built. Once that happened in the
// process, poppler is not called again: every open and every page fails,
// and no document is destroyed (its destruction could wait on such a lock).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace poppler {
class document;
}

namespace locatrix {

// The first bytes of every PDF file.
inline constexpr std::string_view PDF_MAGIC = "%PDF-";

// Whether `bytes` start with PDF_MAGIC.
bool starts_as_pdf(std::string_view bytes);

struct PopplerDocumentDelete {
  void operator()(poppler::document* document) const;
};

// One thread's open PDF document.
using PdfDocument = std::unique_ptr<poppler::document, PopplerDocumentDelete>;

enum class PdfStatus {
  readable,
  not_readable,  // damaged, locked by a password, without pages, or too long
  failed,        // an allocation failed, or poppler did, now or before
};

struct PdfOpen {
  PdfStatus status = PdfStatus::not_readable;
  PdfDocument document;  // set when readable
};

// Opens the PDF held in `bytes`.
PdfOpen open_pdf(std::string_view bytes);

// The pages of a readable document.
std::size_t page_count(const PdfDocument& document);

// The text of page `page` (counted from 0) of a readable document into
// `text`: what poppler's default text layout gives, as `pdftotext FILE -`
// prints it: UTF-8, in reading order, every line ended by a line feed,
// then one form feed. False when poppler failed.
bool page_text(const PdfDocument& document, std::size_t page, std::string& text);

struct PdfPages {
  PdfStatus status = PdfStatus::not_readable;
  // When readable, one label for each page, in UTF-8, as the PDF's page
  // labels give them ("iv", "12", "A-3"). Every label is empty when the
  // PDF gives its pages no labels, or labels that are just their positions
  // counted from 1 in decimal; a single page's label is empty when the PDF
  // gives it an empty one or none.
  std::vector<std::string> labels;
  // The heap the document held once it had looked up every page (its
  // cross-reference table and its page tree), as the allocator counts it;
  // 0 when that cannot be told.
  std::size_t document_bytes = 0;
  // Of those, what it held once opened, before it looked up a page.
  std::size_t opened_bytes = 0;
};

// Opens the PDF held in `bytes` and reads its page labels.
PdfPages read_pdf_pages(std::string_view bytes);

}  // namespace locatrix
