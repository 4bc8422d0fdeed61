/*
 * Checks a PDF, then replaces the open input by its extracted text, so that later readers see an
 * ordinary text file. open_pdf_input maps the PDF and fills a PdfInput with the page count, labels
 * and heap measures. extract_pdf_input needs that filled PdfInput: it turns the measures into a
 * memory plan and a thread count, then streams the pages in order into an anonymous file. The
 * input is replaced as the last step, so an earlier failure leaves it as it was.
 */
#include "index/pdf/pdf_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "index/pdf/pdf_text.h"
#include "sys/io.h"
#include "sys/memory_limit.h"
#include "sys/temp_file.h"

namespace locatrix {
namespace {

// `a` × `b`, or SIZE_MAX when that does not fit.
std::size_t saturating_product(std::size_t a, std::size_t b) {
  // Dividing tests for overflow before multiplying; a zero `b` skips the division and gives 0.
  return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? SIZE_MAX : a * b;
}

// The text of the document as read from the anonymous file `text`, with
// the identity of `document`.
TextInput text_of(UniqueFd text, std::uint64_t size, const TextInput& document) {
  TextInput input;
  input.block = std::make_unique_for_overwrite<unsigned char[]>(READ_BLOCK_SIZE);
  input.fd = std::move(text);
  input.device = document.device;
  input.inode = document.inode;
  input.regular = true;
  input.size = size;
  input.state = TextState::good;
  return input;
}

}  // namespace

bool is_pdf_input(const TextInput& document) {
  char head[PDF_MAGIC.size()];
  return document.fd.is_open() && pread_all(document.fd.get(), head, sizeof head, 0) &&
         std::string_view(head, sizeof head) == PDF_MAGIC;
}

PdfStatus open_pdf_input(const TextInput& document, PdfInput& pdf, const PdfFunctions* functions) {
  if (functions == nullptr || !document.fd.is_open() || !map_file(document.fd.get(), pdf.mapped)) {
    return PdfStatus::failed;
  }
  pdf.functions = functions;
  PdfPages pages = functions->read_pages(pdf.mapped.bytes());
  // What the document of the labels held is not resident while the text
  // is extracted.
  give_back_freed_memory();
  if (pages.status != PdfStatus::readable) return pages.status;
  pdf.pages = pages.labels.size();
  pdf.document_bytes = pages.document_bytes;
  pdf.opened_bytes = pages.opened_bytes;
  if (std::any_of(pages.labels.begin(), pages.labels.end(),
                  [](const std::string& label) { return !label.empty(); })) {
    pdf.labels = std::move(pages.labels);
  }
  return PdfStatus::readable;
}

std::size_t pdf_threads_fitting(std::size_t threads, std::size_t thread_bytes, std::size_t fitted) {
  const std::size_t most = std::max<std::size_t>(threads, 1);
  const std::size_t fit = thread_bytes == 0 ? most : fitted / thread_bytes;
  return std::clamp<std::size_t>(fit, 1, most);
}

std::size_t pdf_threads_allowed(std::size_t threads, std::size_t thread_bytes,
                                std::size_t file_bytes) {
  // The min keeps the subtraction from wrapping: a 200 MiB file leaves 0 bytes, which the clamp
  // still turns into one thread.
  return pdf_threads_fitting(threads, thread_bytes,
                             PDF_DOCUMENTS_BYTES - std::min(file_bytes, PDF_DOCUMENTS_BYTES));
}

PdfMemoryPlan pdf_memory_plan(const PdfInput& pdf, std::size_t thread_bytes) {
  PdfMemoryPlan plan;
  const std::size_t file_bytes = pdf.mapped.bytes().size();
  plan.allowance = PDF_DOCUMENTS_BYTES - std::min(file_bytes, PDF_DOCUMENTS_BYTES);
  if (pdf.document_bytes == 0 || pdf.pages == 0) {
    // `per_page` and `extra` stay 0, so the estimate is the same at whatever page a thread has
    // reached.
    plan.opened = thread_bytes;
    return plan;
  }
  plan.opened = pdf.opened_bytes;
  // The growth for each page, rounded down: 10 MiB held, 2 MiB of it once opened, over 1024 pages
  // gives 8 KiB. `opened_bytes` must not exceed `document_bytes`, or the subtraction wraps.
  plan.per_page = (pdf.document_bytes - pdf.opened_bytes) / pdf.pages;
  plan.extra = pdf_thread_bytes_measured(0);
  return plan;
}

PdfExtract extract_pdf_input(TextInput& document, PdfInput& pdf, std::size_t threads) {
  const std::string_view bytes = pdf.mapped.bytes();
  const std::size_t heap = pdf.document_bytes != 0
                               ? pdf_thread_bytes_measured(pdf.document_bytes)
                               : pdf.functions->thread_bytes(bytes.size(), pdf.pages);
  const PdfMemoryPlan plan = pdf_memory_plan(pdf, heap);
  // As many as the plan lets start; they stop by it as their documents grow.
  const std::size_t most = pdf_threads_allowed(threads, pdf_document_bytes(plan, 0), bytes.size());
  // This second cut counts the whole page tree and the stack, where `most` used the plan's
  // estimate at page 0, its smallest.
  const std::size_t thread_bytes = heap + PDF_THREAD_STACK_SIZE;
  const std::size_t extracting = pdf_threads_fitting(
      most, thread_bytes, fit_memory_budget(saturating_product(most, thread_bytes)));
  // poppler's threads allocate all the time: one arena each, besides the
  // reading thread's.
  allow_thread_arenas(extracting + 1);
  UniqueFd text = open_anonymous_file();
  if (!text.is_open()) return PdfExtract::failed;
  const int fd = text.get();
  auto write_page = [fd](std::size_t /*page*/, std::string_view page_text) {
    return write_all(fd, page_text);
  };
  const std::size_t window = saturating_product(extracting, PDF_WINDOW_PER_THREAD);
  // Without captures the lambda converts to a plain function pointer; write_page reaches it
  // through `context`.
  const PdfPageConsumer consume = [](void* context, std::size_t page, std::string_view page_text) {
    return (*static_cast<decltype(write_page)*>(context))(page, page_text);
  };
  const PdfTextEnd end =
      pdf.functions->extract_text_within != nullptr
          ? pdf.functions->extract_text_within(bytes, extracting, window, plan, consume,
                                               &write_page)
          : pdf.functions->extract_text(bytes, extracting, window, consume, &write_page);
  // The extraction joins its threads before it returns, so none still reads the mapping; `bytes`
  // must not be used from here on.
  pdf.mapped = MappedFile();
  // A page that could not be written ends the extraction as `stopped`, which counts as failed too.
  if (end != PdfTextEnd::complete) return PdfExtract::failed;
  if (changed_since_open(document)) return PdfExtract::document_changed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return PdfExtract::failed;
  // text_of copies the PDF's device and inode before the assignment replaces `document`.
  document = text_of(std::move(text), static_cast<std::uint64_t>(info.st_size), document);
  return PdfExtract::done;
}

}  // namespace locatrix
