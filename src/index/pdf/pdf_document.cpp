#include "index/pdf/pdf_document.h"

#include <malloc.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

namespace locatrix {
namespace {

// Set for good when an exception passed through poppler.
std::atomic<bool> poppler_spent{false};

void ignore_poppler_message(const std::string& /*message*/, void* /*closure*/) {}

// poppler writes what it finds wrong with a file to standard error unless
// it is given a function of its own for that, once, before any document.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignore_poppler_message, nullptr); });
}

// Runs call(), which calls poppler; false, and poppler spent, when it threw.
template <class Call>
bool guarded(Call call) {
  if (poppler_spent) return false;
  try {
    call();
    return true;
  } catch (...) {
    poppler_spent = true;
    return false;
  }
}

void open_checked(std::string_view bytes, PdfOpen& opened) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return;
  PdfDocument document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  // A locked document must not be asked anything else: its catalog is not
  // there.
  if (!document || document->is_locked() || document->pages() <= 0) return;
  opened.status = PdfStatus::readable;
  opened.document = std::move(document);
}

std::string label_of(const PdfDocument& document, std::size_t page) {
  const std::unique_ptr<poppler::page> opened(document->create_page(static_cast<int>(page)));
  if (!opened) return std::string();
  const poppler::byte_array utf8 = opened->label().to_utf8();
  return std::string(utf8.data(), utf8.size());
}

// The bytes of the heap in use, in every arena.
std::size_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Whether every label is its page's position from 1, in decimal: what
// poppler gives each page of a PDF without page labels.
bool labels_are_positions(const std::vector<std::string>& labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] != std::to_string(i + 1)) return false;
  }
  return true;
}

}  // namespace

bool starts_as_pdf(std::string_view bytes) { return bytes.starts_with(PDF_MAGIC); }

void PopplerDocumentDelete::operator()(poppler::document* document) const {
  if (!poppler_spent) delete document;
}

PdfOpen open_pdf(std::string_view bytes) {
  quiet_poppler();
  PdfOpen opened;
  if (!guarded([&] { open_checked(bytes, opened); })) return PdfOpen{PdfStatus::failed, nullptr};
  return opened;
}

std::size_t page_count(const PdfDocument& document) {
  return static_cast<std::size_t>(document->pages());
}

bool page_text(const PdfDocument& document, std::size_t page, std::string& text) {
  return guarded([&] {
    const std::unique_ptr<poppler::page> opened(document->create_page(static_cast<int>(page)));
    text.clear();
    if (opened) {
      const poppler::byte_array utf8 =
          opened->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      text.assign(utf8.data(), utf8.size());
    }
    if (text.empty() || text.back() != '\f') text += '\f';
  });
}

PdfPages read_pdf_pages(std::string_view bytes) {
  PdfPages pages;
  const std::size_t before = heap_in_use();
  PdfOpen opened = open_pdf(bytes);
  pages.status = opened.status;
  if (opened.status != PdfStatus::readable) return pages;
  const std::size_t open = heap_in_use();
  const bool read = guarded([&] {
    const std::size_t count = page_count(opened.document);
    pages.labels.reserve(count);
    for (std::size_t page = 0; page < count; ++page) {
      pages.labels.push_back(label_of(opened.document, page));
    }
  });
  const std::size_t after = heap_in_use();
  // The labels are counted too, which a document does not hold.
  const std::size_t labels = pages.labels.capacity() * sizeof(std::string);
  pages.document_bytes = after > before + labels ? after - before - labels : 0;
  pages.opened_bytes = open > before ? std::min(open - before, pages.document_bytes) : 0;
  if (!read) {
    pages.status = PdfStatus::failed;
    pages.labels = std::vector<std::string>();
    pages.document_bytes = 0;
    pages.opened_bytes = 0;
  } else if (labels_are_positions(pages.labels)) {
    for (std::string& label : pages.labels) label.clear();
  }
  return pages;
}

}  // namespace locatrix
