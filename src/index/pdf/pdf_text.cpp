#include "index/pdf/pdf_text.h"

#include <algorithm>
#include <new>
#include <utility>

#include "sys/memory_limit.h"
#include "sys/thread_team.h"

namespace locatrix {
namespace {

void fail(PdfTextReader& reader) {
  {
    const std::lock_guard<std::mutex> guard(reader.lock);
    reader.failed = true;
  }
  reader.changed.notify_all();
}

// Waits for pages the thread may take and takes the pages [first, end):
// up to a run, none past the window. False when there is none left, the
// extraction failed or is stopping, or the thread is to stop by the
// memory plan.
bool take_run(PdfTextReader& reader, std::size_t& first, std::size_t& end) {
  std::unique_lock<std::mutex> guard(reader.lock);
  reader.changed.wait(guard, [&reader] {
    return reader.stopping || reader.failed || reader.next_taken >= reader.pages ||
           reader.next_taken < reader.next_read + reader.window;
  });
  if (reader.stopping || reader.failed || reader.next_taken >= reader.pages) return false;
  const std::size_t each = pdf_document_bytes(reader.memory, reader.next_taken);
  if (reader.extracting > 1 && each > reader.memory.allowance / reader.extracting) {
    --reader.extracting;
    return false;
  }
  first = reader.next_taken;
  end = std::min({first + reader.run, reader.pages, reader.next_read + reader.window});
  reader.next_taken = end;
  return true;
}

// Extracts page `page` with `document` into its slot; false when poppler
// failed.
bool extract_page(PdfTextReader& reader, const PdfDocument& document, std::size_t page) {
  std::string text;
  if (!page_text(document, page, text)) return false;
  {
    const std::lock_guard<std::mutex> guard(reader.lock);
    PdfPageSlot& slot = reader.slots[page % reader.window];
    slot.text = std::move(text);
    slot.ready = true;
  }
  reader.changed.notify_all();
  return true;
}

void* extract_main(void* argument) {
  PdfTextReader& reader = *static_cast<PdfTextReader*>(argument);
  PdfOpen opened = open_pdf(reader.bytes);
  std::size_t extracted = 0;  // by this document
  std::size_t first = 0;
  std::size_t end = 0;
  while (opened.status == PdfStatus::readable && take_run(reader, first, end)) {
    for (std::size_t page = first; page < end; ++page) {
      if (extracted == reader.reopen_pages) {
        // The old document closes first, so that the two are never held
        // at once; the reader's own keeps poppler's global state.
        opened = PdfOpen();
        opened = open_pdf(reader.bytes);
        extracted = 0;
        if (opened.status != PdfStatus::readable) break;
      }
      if (!extract_page(reader, opened.document, page)) {
        opened.status = PdfStatus::failed;
        break;
      }
      ++extracted;
    }
  }
  if (opened.status != PdfStatus::readable) {
    fail(reader);
    return nullptr;
  }
  bool stopped = false;
  {
    const std::lock_guard<std::mutex> guard(reader.lock);
    stopped = !reader.stopping && !reader.failed && reader.next_taken < reader.pages;
  }
  if (stopped) {
    // What its document held goes back to the system for the others'.
    opened = PdfOpen();
    give_back_freed_memory();
  }
  return nullptr;
}

}  // namespace

PdfTextReader::~PdfTextReader() { stop_pdf_text(*this); }

bool start_pdf_text(PdfTextReader& reader, std::string_view bytes, std::size_t threads,
                    std::size_t window) {
  // Failed until it has started.
  reader.failed = true;
  PdfOpen opened = open_pdf(bytes);
  if (opened.status != PdfStatus::readable) return false;
  reader.bytes = bytes;
  reader.pages = page_count(opened.document);
  reader.own = std::move(opened.document);
  reader.window = std::max<std::size_t>(window, 1);
  reader.run = std::max<std::size_t>(reader.run, 1);
  reader.reopen_pages = std::max<std::size_t>(reader.reopen_pages, 1);
  const std::size_t wanted =
      std::min({std::max<std::size_t>(threads, 1), reader.window, reader.pages});
  try {
    reader.slots.resize(reader.window);
    reader.threads.reserve(wanted);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // poppler makes what its documents share (the colour profiles among
  // them) when a first page is laid out, and not safely between threads:
  // the first page is laid out here, before any thread starts.
  if (wanted > 1) {
    if (!page_text(reader.own, 0, reader.slots[0].text)) return false;
    reader.slots[0].ready = true;
    reader.next_taken = 1;
  }
  reader.failed = false;
  for (std::size_t i = 0; i < wanted; ++i) {
    pthread_t thread;
    if (!start_thread(thread, PDF_THREAD_STACK_SIZE, extract_main, &reader)) break;
    reader.threads.push_back(thread);
    const std::lock_guard<std::mutex> guard(reader.lock);
    ++reader.extracting;
  }
  return true;
}

std::size_t extracting_threads(const PdfTextReader& reader) { return reader.threads.size(); }

std::size_t pdf_thread_bytes(std::size_t file_bytes, std::size_t pages) {
  return file_bytes / 8 + pages * PDF_BYTES_PER_PAGE + PDF_PAGE_WORK_BYTES;
}

PdfRead read_pdf_page(PdfTextReader& reader, std::string& text) {
  if (reader.stopping) return PdfRead::failed;
  if (reader.threads.empty()) {
    // No thread to wait for: the reading thread alone touches the reader.
    if (reader.failed) return PdfRead::failed;
    if (reader.next_read >= reader.pages) return PdfRead::end;
    if (reader.next_read > 0 && reader.next_read % reader.reopen_pages == 0) {
      // The new document is opened before the old one closes: poppler's
      // global state lasts while any document is open.
      PdfOpen fresh = open_pdf(reader.bytes);
      reader.own = std::move(fresh.document);
      if (fresh.status != PdfStatus::readable) {
        reader.failed = true;
        return PdfRead::failed;
      }
    }
    if (!page_text(reader.own, reader.next_read, text)) {
      reader.failed = true;
      return PdfRead::failed;
    }
    ++reader.next_read;
    return PdfRead::page;
  }
  std::unique_lock<std::mutex> guard(reader.lock);
  if (reader.failed) return PdfRead::failed;
  if (reader.next_read >= reader.pages) return PdfRead::end;
  PdfPageSlot& slot = reader.slots[reader.next_read % reader.window];
  reader.changed.wait(guard, [&] { return slot.ready || reader.failed; });
  if (reader.failed) return PdfRead::failed;
  text = std::move(slot.text);
  slot.text = std::string();
  slot.ready = false;
  ++reader.next_read;
  guard.unlock();
  reader.changed.notify_all();
  return PdfRead::page;
}

void stop_pdf_text(PdfTextReader& reader) {
  {
    const std::lock_guard<std::mutex> guard(reader.lock);
    reader.stopping = true;
  }
  reader.changed.notify_all();
  for (const pthread_t thread : reader.threads) ::pthread_join(thread, nullptr);
  reader.threads.clear();
}

PdfTextEnd extract_pdf_text(std::string_view bytes, std::size_t threads, std::size_t window,
                            PdfPageConsumer consume, void* context) {
  return extract_pdf_text_within(bytes, threads, window, PdfMemoryPlan(), consume, context);
}

PdfTextEnd extract_pdf_text_within(std::string_view bytes, std::size_t threads, std::size_t window,
                                   const PdfMemoryPlan& memory, PdfPageConsumer consume,
                                   void* context) {
  PdfTextReader reader;
  reader.memory = memory;
  if (!start_pdf_text(reader, bytes, threads, window)) return PdfTextEnd::failed;
  std::string text;
  for (;;) {
    const std::size_t page = reader.next_read;
    switch (read_pdf_page(reader, text)) {
      case PdfRead::end:
        return PdfTextEnd::complete;
      case PdfRead::failed:
        return PdfTextEnd::failed;
      case PdfRead::page:
        break;
    }
    if (!consume(context, page, text)) return PdfTextEnd::stopped;
  }
}

}  // namespace locatrix
