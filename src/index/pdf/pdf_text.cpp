#include "index/pdf/pdf_text.h"

#include <algorithm>
#include <new>
#include <utility>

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

// Waits for a page the thread may take; false when there is none left, or
// the extraction failed or is stopping.
bool take_page(PdfTextReader& reader, std::size_t& page) {
  std::unique_lock<std::mutex> guard(reader.lock);
  reader.changed.wait(guard, [&reader] {
    return reader.stopping || reader.failed || reader.next_taken >= reader.pages ||
           reader.next_taken < reader.next_read + reader.window;
  });
  if (reader.stopping || reader.failed || reader.next_taken >= reader.pages) return false;
  page = reader.next_taken++;
  return true;
}

void* extract_main(void* argument) {
  PdfTextReader& reader = *static_cast<PdfTextReader*>(argument);
  const PdfOpen opened = open_pdf(reader.bytes);
  if (opened.status != PdfStatus::readable) {
    fail(reader);
    return nullptr;
  }
  std::size_t page = 0;
  while (take_page(reader, page)) {
    std::string text;
    if (!page_text(opened.document, page, text)) {
      fail(reader);
      return nullptr;
    }
    {
      const std::lock_guard<std::mutex> guard(reader.lock);
      PdfPageSlot& slot = reader.slots[page % reader.window];
      slot.text = std::move(text);
      slot.ready = true;
    }
    reader.changed.notify_all();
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
  PdfTextReader reader;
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
