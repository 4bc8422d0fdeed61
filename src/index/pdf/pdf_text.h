// The text of a PDF document's pages, extracted by threads a window of
// pages ahead of its reader, and read in page order.
//
// A page's text is what page_text gives (pdf_document.h): UTF-8, in
// reading order, every line ended by a line feed, then one form feed.
//
// The reader opens a document of its own first, on the calling thread;
// each extracting thread then opens another on the shared bytes (poppler's
// objects are not safe to share) and takes the next run of pages not yet
// taken. None takes a page `window` or more pages past the next one to be
// read, so at most `window` pages' texts are held besides the one the
// reader has. A thread opens its document anew once it has extracted
// `reopen_pages` pages with it, so that what the document kept of them
// is freed, and stops once the documents would take more than the
// memory plan lets them. A thread that cannot be started leaves its pages to those that did;
// when none started, the reading thread extracts each page itself as it
// reads it. An exception from poppler or a failed allocation ends the
// extraction as failed: no page is read after it.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "index/pdf/pdf_document.h"

namespace locatrix {

// The stack of each extracting thread. poppler's text of a page took 12 KiB
// of stack on real manuals, and 166 KiB on a page of forms nested deeper
// than poppler follows them and of arrays nested 2000 deep.
inline constexpr std::size_t PDF_THREAD_STACK_SIZE = std::size_t{2} << 20;

// The most one page's text takes to make (poppler's layout of the page's
// characters, words and lines), besides what the document holds: up to
// 1.9 MiB on dense pages of real manuals.
inline constexpr std::size_t PDF_PAGE_WORK_BYTES = std::size_t{2} << 20;

// What an extracting thread's document holds for each page of the PDF:
// poppler keeps every page it has looked up (and every page before it in
// the page tree) with its annotations until the document closes; from 1.7
// KiB a page of plain text to 6 KiB a page of a manual full of links.
inline constexpr std::size_t PDF_BYTES_PER_PAGE = std::size_t{8} << 10;

// The consecutive pages a thread takes at a time. Neighbouring pages use
// the same objects (fonts, resources, the object streams that hold them),
// which a document reads once for all of them: a thread taking every
// fifteenth page spent twice the time on each.
inline constexpr std::size_t PDF_RUN_PAGES = 4;

// The pages an extracting thread's document makes the text of before the
// thread opens it anew. The new document looks up the page tree again up
// to the next page (about a twenty-fifth of the time of a page's text, for
// each of the pages before it), but holds none of the pages' annotations
// the old one had loaded: 21 KiB a page in a manual with ten links a page.
inline constexpr std::size_t PDF_REOPEN_PAGES = 128;

// What a document holds for each page whose text it made, besides the page
// tree: the page's annotations, which poppler loads to draw them and keeps
// (21 KiB a page on average in a manual with ten links a page).
inline constexpr std::size_t PDF_ANNOTATION_BYTES_PER_PAGE = std::size_t{24} << 10;

// The heap an extracting thread takes, on the high side, when a document
// that has looked up every page holds `document_bytes` (read_pdf_pages
// measures them): those, the annotations of the PDF_REOPEN_PAGES pages it
// makes before it is opened anew, and PDF_PAGE_WORK_BYTES.
constexpr std::size_t pdf_thread_bytes_measured(std::size_t document_bytes) {
  return document_bytes + PDF_REOPEN_PAGES * PDF_ANNOTATION_BYTES_PER_PAGE + PDF_PAGE_WORK_BYTES;
}

// The heap an extracting thread takes, roughly, for a PDF of `file_bytes`
// bytes and `pages` pages, where what a document holds could not be
// measured (pdf_thread_bytes_measured): an eighth of the file for
// its document's cross-reference table and the objects its pages use (a
// thirteenth on a manual of 2160 pages and 17 MB), PDF_BYTES_PER_PAGE for
// every page, and PDF_PAGE_WORK_BYTES. Its stack is PDF_THREAD_STACK_SIZE
// besides; the reader's own document holds its cross-reference table.
std::size_t pdf_thread_bytes(std::size_t file_bytes, std::size_t pages);

// What the documents of the extracting threads may take together, and an
// estimate of what one takes when the next page it makes is `page`:
// `opened` + `per_page` × `page` + `extra` (a document holds the page tree
// up to the furthest page it looked up, so that the threads' documents
// grow as they go through the PDF). A thread stops extracting, and closes
// its document, rather than take pages for which those of the threads
// still extracting would take more than `allowance`; the last one never
// stops. The default plan stops none.
struct PdfMemoryPlan {
  std::size_t allowance = SIZE_MAX;
  std::size_t opened = 0;
  std::size_t per_page = 0;
  std::size_t extra = 0;
};

// What one document takes by `plan` when the next page it makes is `page`;
// SIZE_MAX when that does not fit.
constexpr std::size_t pdf_document_bytes(const PdfMemoryPlan& plan, std::size_t page) {
  if (plan.per_page != 0 && page > SIZE_MAX / plan.per_page) return SIZE_MAX;
  const std::size_t tree = plan.per_page * page;
  if (tree > SIZE_MAX - plan.opened || tree + plan.opened > SIZE_MAX - plan.extra) return SIZE_MAX;
  return plan.opened + tree + plan.extra;
}

// A page extracted ahead of its reading, in slot page % window.
struct PdfPageSlot {
  std::string text;
  bool ready = false;
};

// The extraction shared by the reader and its threads. One thread reads
// and stops it. Not movable: the threads hold its address.
struct PdfTextReader {
  std::string_view bytes;
  std::size_t pages = 0;
  std::size_t window = 1;
  std::size_t run = PDF_RUN_PAGES;              // at least 1
  std::size_t reopen_pages = PDF_REOPEN_PAGES;  // at least 1
  PdfMemoryPlan memory;
  std::mutex lock;
  std::condition_variable changed;  // a page ready, a page read, a failure, the stop
  std::size_t next_taken = 0;       // the first page of the next run a thread takes
  std::size_t next_read = 0;        // the next page the reader reads
  std::vector<PdfPageSlot> slots;
  std::size_t extracting = 0;  // threads that have not stopped by the memory plan
  bool failed = false;
  bool stopping = false;
  std::vector<pthread_t> threads;
  // The reading thread's, held while the threads extract (poppler's global
  // state is then made once, before them) and used when none started.
  PdfDocument own;

  PdfTextReader() = default;
  PdfTextReader(const PdfTextReader&) = delete;
  PdfTextReader& operator=(const PdfTextReader&) = delete;
  ~PdfTextReader();
};

// Starts extracting the pages of the PDF held in `bytes` on up to
// `threads` threads, at most `window` pages ahead (0 counts as 1; more
// threads than pages or than the window are not started). False, and
// nothing started, when the PDF is not readable, or poppler or an
// allocation failed.
bool start_pdf_text(PdfTextReader& reader, std::string_view bytes, std::size_t threads,
                    std::size_t window);

// The threads started: 0 when the reading thread extracts the pages itself.
std::size_t extracting_threads(const PdfTextReader& reader);

enum class PdfRead { page, end, failed };

// The text of page reader.next_read, moved into `text`, and the reader on to
// the next page; `end` after the last page, `failed` once the extraction
// failed or was stopped.
PdfRead read_pdf_page(PdfTextReader& reader, std::string& text);

// Stops the extraction: lets every thread go and waits for it, once it has
// done the page it extracts. The reader's destructor does the same.
void stop_pdf_text(PdfTextReader& reader);

enum class PdfTextEnd { complete, stopped, failed };

// Called with each page's index and text, in page order; false stops the
// extraction.
using PdfPageConsumer = bool (*)(void* context, std::size_t page, std::string_view text);

// Extracts the text of the PDF in `bytes` as start_pdf_text does and hands
// every page to consume(context, page, text): `complete` when every page
// was handed over, `stopped` when the consumer stopped it, `failed` when
// the extraction could not start or failed.
PdfTextEnd extract_pdf_text(std::string_view bytes, std::size_t threads, std::size_t window,
                            PdfPageConsumer consume, void* context);

// extract_pdf_text with the threads stopping by `memory`.
PdfTextEnd extract_pdf_text_within(std::string_view bytes, std::size_t threads, std::size_t window,
                                   const PdfMemoryPlan& memory, PdfPageConsumer consume,
                                   void* context);

// extract_pdf_text for a callable `consume(std::size_t page, std::string_view text) -> bool`.
template <class Consume>
PdfTextEnd extract_pdf_text(std::string_view bytes, std::size_t threads, std::size_t window,
                            Consume& consume) {
  return extract_pdf_text(
      bytes, threads, window,
      [](void* context, std::size_t page, std::string_view text) {
        return (*static_cast<Consume*>(context))(page, text);
      },
      &consume);
}

}  // namespace locatrix
