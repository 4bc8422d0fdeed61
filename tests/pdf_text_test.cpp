// The text of a PDF's pages, extracted by threads and read in page order.
#include "index/pdf/pdf_text.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "counting_allocator.h"
#include "pdf_maker.h"
#include "sanitizers.h"
#include "sys/memory_limit.h"
#include "sys/thread_team.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::make_pdf;
using testing::PdfLayout;
using testing::PdfPage;
using testing::text_page;

using Pages = std::vector<std::string>;

struct Extraction {
  PdfTextEnd end = PdfTextEnd::failed;
  std::vector<std::size_t> indexes;  // of the pages handed over, in turn
  Pages texts;
  bool short_of_memory = false;  // the consumer stopped when it could not keep a page
};

// The pages of `pdf` as extract_pdf_text hands them over, up to the
// `stop_at`th (counted from 0; none stops when it is past the last).
Extraction extract(const std::string& pdf, std::size_t threads, std::size_t window,
                   std::size_t stop_at = SIZE_MAX) {
  Extraction got;
  auto consume = [&got, stop_at](std::size_t page, std::string_view text) {
    try {
      got.texts.emplace_back(text);
      got.indexes.push_back(page);
    } catch (const std::bad_alloc&) {
      got.short_of_memory = true;
      return false;
    }
    return got.indexes.size() <= stop_at;
  };
  got.end = extract_pdf_text(pdf, threads, window, consume);
  return got;
}

std::string joined(const Pages& pages) {
  std::string text;
  for (const std::string& page : pages) text += page;
  return text;
}

struct TextCase {
  const char* name;
  PdfLayout layout;
  Pages expected;
};

PdfLayout one_page(PdfPage page) {
  PdfLayout layout;
  layout.pages.push_back(std::move(page));
  return layout;
}

std::vector<TextCase> text_cases() {
  PdfLayout three;
  three.pages = {text_page({"First line", "Second line"}), text_page({"Only line"}, true),
                 PdfPage{}};
  PdfPage columns;
  PdfPage reversed;
  for (int i = 0; i < 3; ++i) {
    const double y = 720.0 - 14 * i;
    columns.texts.push_back({72, y, "left " + std::to_string(i + 1)});
    columns.texts.push_back({340, y, "right " + std::to_string(i + 1)});
    reversed.texts.insert(reversed.texts.begin(), {72, y, "line " + std::to_string(i + 1)});
  }
  reversed.texts.push_back({300, 60, "12"});
  PdfPage spacing;
  spacing.texts = {{72, 720, "split"}, {103, 720, "words"}, {72, 706, "same"}, {99.5, 706, "word"}};
  PdfLayout encrypted = three;
  encrypted.encrypted = true;
  return {
      {"three pages, the last empty",
       three,
       {"First line\nSecond line\n\n\f", "Only line\n\n\f", "\f"}},
      {"WinAnsi bytes in UTF-8",
       one_page(text_page({"caf\xE9 \x92quoted\x92 \x96 \xBD"})),
       {"caf\xC3\xA9 \xE2\x80\x99quoted\xE2\x80\x99 \xE2\x80\x93 \xC2\xBD\n\n\f"}},
      {"columns one after the other",
       one_page(columns),
       {"left 1\nleft 2\nleft 3\n\nright 1\nright 2\nright 3\n\n\f"}},
      {"lines from the top, whatever their order in the page",
       one_page(reversed),
       {"line 1\nline 2\nline 3\n\n12\n\n\f"}},
      {"words by their spacing", one_page(spacing), {"split words\nsameword\n\n\f"}},
      {"encrypted without a user password",
       encrypted,
       {"First line\nSecond line\n\n\f", "Only line\n\n\f", "\f"}},
  };
}

TEST(ExtractPdfText, EachPageInReadingOrderThenAFormFeed) {
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.name);
    const Extraction got = extract(make_pdf(c.layout), 2, 4);
    EXPECT_EQ(got.end, PdfTextEnd::complete);
    EXPECT_EQ(got.texts, c.expected);
  }
}

// The path of `program` in $PATH; empty when it is not there.
std::string find_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

TEST(ExtractPdfText, AsPdftotextPrintsIt) {
  const std::string pdftotext = find_program("pdftotext");
  if (pdftotext.empty()) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<TextCase> cases = text_cases();
  PdfLayout many;
  for (int i = 0; i < 30; ++i) many.pages.push_back(text_page({"page", std::to_string(i)}));
  cases.push_back({"thirty pages", many, {}});
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const std::string pdf = make_pdf(c.layout);
    testing::write_file(dir.file("doc.pdf"), pdf);
    const testing::RunResult printed = testing::run_program(pdftotext, {"doc.pdf", "-"}, dir.path);
    ASSERT_EQ(printed.exit_status, 0);
    const Extraction got = extract(pdf, 4, 8);
    EXPECT_EQ(got.end, PdfTextEnd::complete);
    EXPECT_EQ(joined(got.texts), printed.out);
  }
}

// Forty pages of one to five lines that name their page, every seventh
// page empty, and the text each should give.
struct ManyPages {
  std::string pdf;
  Pages expected;
};

ManyPages many_pages(std::size_t count) {
  ManyPages many;
  PdfLayout layout;
  for (std::size_t page = 0; page < count; ++page) {
    std::vector<std::string> lines;
    std::string text;
    for (std::size_t line = 0; page % 7 != 6 && line <= page % 5; ++line) {
      lines.push_back("page " + std::to_string(page) + " line " + std::to_string(line));
      text += lines.back() + "\n";
    }
    layout.pages.push_back(text_page(lines));
    many.expected.push_back(lines.empty() ? "\f" : text + "\n\f");
  }
  many.pdf = make_pdf(layout);
  return many;
}

TEST(ExtractPdfText, EveryThreadCountAndWindowGivesThePagesInOrder) {
  const ManyPages many = many_pages(40);
  std::vector<std::size_t> order(40);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (const std::size_t threads : {0u, 1u, 2u, 3u, 8u, 15u}) {
    for (const std::size_t window : {0u, 1u, 2u, 5u, 64u}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, window " << window);
      const Extraction got = extract(many.pdf, threads, window);
      EXPECT_EQ(got.end, PdfTextEnd::complete);
      EXPECT_EQ(got.indexes, order);
      EXPECT_EQ(got.texts, many.expected);
    }
  }
}

// The pages of `pdf` as a reader whose documents are opened anew every
// `reopen_pages` pages gives them, taken `run` at a time by `threads`
// threads; empty when one could not be read.
Pages read_reopening(const std::string& pdf, std::size_t threads, std::size_t run,
                     std::size_t reopen_pages) {
  PdfTextReader reader;
  reader.run = run;
  reader.reopen_pages = reopen_pages;
  if (!start_pdf_text(reader, pdf, threads, 2 * threads * run)) return {};
  Pages pages;
  std::string text;
  for (PdfRead read = read_pdf_page(reader, text); read != PdfRead::end;
       read = read_pdf_page(reader, text)) {
    if (read == PdfRead::failed) return {};
    pages.push_back(text);
  }
  return pages;
}

// A document is opened anew once it has made the text of N pages: one page
// before, at and after that, on the reading thread alone and on threads,
// the text is that of a document that looked up every page.
TEST(ExtractPdfText, DocumentsOpenedAnewGiveTheSameText) {
  struct Case {
    std::size_t pages;
    std::size_t threads;
    std::size_t run;
    std::size_t reopen_pages;
  };
  constexpr std::size_t N = PDF_REOPEN_PAGES;
  const Case cases[] = {
      {N - 1, 0, PDF_RUN_PAGES, N},
      {N, 0, PDF_RUN_PAGES, N},
      {N + 1, 0, PDF_RUN_PAGES, N},
      {N - 1, 1, PDF_RUN_PAGES, N},
      {N, 1, PDF_RUN_PAGES, N},
      {N + 1, 1, PDF_RUN_PAGES, N},
      {2, 1, 1, 3},
      {3, 1, 1, 3},
      {4, 1, 1, 3},
      {7, 1, 2, 3},
      {4, 2, 2, 3},
      {13, 3, 2, 3},
      {13, 3, 4, 1},
      {20, 4, 3, 2},
      {1, 2, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pages << " pages, " << c.threads << " threads, runs of "
                                      << c.run << ", opened anew every " << c.reopen_pages);
    const ManyPages many = many_pages(c.pages);
    EXPECT_EQ(read_reopening(many.pdf, c.threads, c.run, c.reopen_pages), many.expected);
  }
}

// Threads stop as the memory plan's estimate of their documents grows with
// the pages they take, down to those it holds at the last pages and never
// below one; those left extract the rest, and every page comes in order.
TEST(ReadPdfPage, ThreadsStopByTheMemoryPlanAndTheOthersGoOn) {
  const ManyPages many = many_pages(40);
  struct Case {
    const char* name;
    std::size_t threads;
    PdfMemoryPlan memory;
    std::size_t left;
  };
  const Case cases[] = {
      {"the default plan", 4, PdfMemoryPlan(), 4},
      // 10 + p each: four up to page 15, three up to 23, two to the end.
      {"growing by a byte a page", 4, {100, 10, 1, 0}, 2},
      // 30 + p each: three up to page 3, two up to 20, one to the end.
      {"growing from more", 4, {100, 0, 1, 30}, 1},
      {"not even one fits", 3, {1, 10, 1, 0}, 1},
      {"one thread", 1, {1, 10, 1, 0}, 1},
      {"all fit to the end", 4, {std::size_t{4} * 60, 10, 1, 10}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfTextReader reader;
    reader.memory = c.memory;
    ASSERT_TRUE(start_pdf_text(reader, many.pdf, c.threads, 16));
    ASSERT_EQ(extracting_threads(reader), c.threads);
    Pages pages;
    std::string text;
    while (read_pdf_page(reader, text) == PdfRead::page) pages.push_back(text);
    EXPECT_EQ(pages, many.expected);
    stop_pdf_text(reader);
    EXPECT_EQ(reader.extracting, c.left);
  }
}

// Before each read the test waits until the threads have extracted all the
// window lets them: no page past the window has been taken then.
TEST(ReadPdfPage, NoPageIsTakenPastTheWindow) {
  const ManyPages many = many_pages(20);
  for (const std::size_t window : {1u, 3u}) {
    SCOPED_TRACE(window);
    PdfTextReader reader;
    ASSERT_TRUE(start_pdf_text(reader, many.pdf, 8, window));
    ASSERT_EQ(extracting_threads(reader), window);
    std::string text;
    for (std::size_t page = 0; page < 20; ++page) {
      {
        std::unique_lock<std::mutex> guard(reader.lock);
        const std::size_t filled = std::min(window, 20 - page);
        reader.changed.wait(guard, [&] {
          std::size_t ready = 0;
          for (const PdfPageSlot& slot : reader.slots) ready += slot.ready ? 1 : 0;
          return ready >= filled;
        });
        EXPECT_LE(reader.next_taken, page + window);
      }
      ASSERT_EQ(read_pdf_page(reader, text), PdfRead::page);
      EXPECT_EQ(text, many.expected[page]);
    }
    EXPECT_EQ(read_pdf_page(reader, text), PdfRead::end);
    stop_pdf_text(reader);
    EXPECT_EQ(read_pdf_page(reader, text), PdfRead::failed);
  }
}

TEST(ExtractPdfText, TheConsumerStopsIt) {
  const ManyPages many = many_pages(12);
  struct Case {
    std::size_t threads;
    std::size_t window;
    std::size_t stop_at;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {4, 2, 0}, {4, 8, 5}, {15, 15, 11}, {3, 4, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.threads << " threads, window " << c.window << ", stop at " << c.stop_at);
    const Extraction got = extract(many.pdf, c.threads, c.window, c.stop_at);
    EXPECT_EQ(got.end, PdfTextEnd::stopped);
    const Pages delivered(many.expected.begin(),
                          many.expected.begin() + static_cast<std::ptrdiff_t>(c.stop_at + 1));
    EXPECT_EQ(got.texts, delivered);
  }
}

TEST(ExtractPdfText, BytesPopplerCannotReadFail) {
  PdfLayout locked = text_cases()[0].layout;
  locked.encrypted = true;
  locked.user_password = "secret";
  const std::string whole = make_pdf(locked);
  for (const std::string& bytes :
       {std::string(), std::string("%PDF-1.4 garbage"), whole.substr(0, whole.size() / 2), whole}) {
    for (const std::size_t threads : {0u, 4u}) {
      SCOPED_TRACE(::testing::Message() << bytes.size() << " bytes, " << threads << " threads");
      const Extraction got = extract(bytes, threads, 4);
      EXPECT_EQ(got.end, PdfTextEnd::failed);
      EXPECT_TRUE(got.texts.empty());
    }
  }
}

// What a child that extracts a PDF's text exits with.
enum Outcome { COMPLETE = 0, FAILED = 1, WRONG = 2 };

// Whether `got` is every page of `expected`, or a failure (the
// extraction's or the consumer's) after a part of them.
Outcome outcome_of(const Extraction& got, const Pages& expected) {
  if (got.end == PdfTextEnd::complete) return got.texts == expected ? COMPLETE : WRONG;
  const bool ended =
      got.end == PdfTextEnd::failed || (got.end == PdfTextEnd::stopped && got.short_of_memory);
  if (!ended || got.texts.size() > expected.size()) return WRONG;
  return Pages(expected.begin(),
               expected.begin() + static_cast<std::ptrdiff_t>(got.texts.size())) == got.texts
             ? FAILED
             : WRONG;
}

// Every allocation of an extraction fails in turn, each in a child of its
// own, on the reading thread alone and with threads: the extraction fails
// (or poppler got over it, and the text is right), never aborts nor waits
// for good on a lock the failure left held; nor does the next one.
TEST(ExtractPdfText, FailedAllocationFailsTheExtraction) {
  const ManyPages many = many_pages(2);
  for (const std::size_t threads : {0u, 2u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    testing::start_counting();
    ASSERT_EQ(outcome_of(extract(many.pdf, threads, 2), many.expected), COMPLETE);
    testing::stop_counting();
    const std::size_t allocations = testing::counted_allocations();
    std::size_t failed = 0;
    for (std::size_t nth = 1; nth <= allocations; ++nth) {
      SCOPED_TRACE(nth);
      const testing::RunResult child = testing::run_in_child([&] {
        testing::fail_allocation(nth);
        testing::start_counting();
        const Extraction got = extract(many.pdf, threads, 2);
        testing::stop_counting();
        testing::fail_allocation(0);
        const Outcome outcome = outcome_of(got, many.expected);
        if (outcome != FAILED) return outcome;
        return outcome_of(extract(many.pdf, threads, 2), many.expected) == WRONG ? WRONG : FAILED;
      });
      ASSERT_EQ(child.signal, 0);
      ASSERT_TRUE(child.exit_status == COMPLETE || child.exit_status == FAILED)
          << child.exit_status;
      if (child.exit_status == FAILED) ++failed;
    }
    EXPECT_GT(failed, allocations / 2);
  }
}

// The process's address space in bytes, from /proc/self/statm.
std::size_t address_space() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void* wait_for_the_end(void* /*argument*/) {
  for (;;) ::pause();
}

// Under an address-space limit that leaves room for the stacks of none or
// one of the threads asked for, the threads that started (or the reading
// thread alone) extract every page.
TEST(StartPdfText, ThreadsThatCannotStartLeaveTheirPagesToTheOthers) {
  if (testing::SANITIZED) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const ManyPages many = many_pages(12);
  // Less than a stack.
  constexpr std::size_t HEAP_ROOM = PDF_THREAD_STACK_SIZE - (std::size_t{512} << 10);
  for (const std::size_t stacks : {0u, 1u}) {
    SCOPED_TRACE(::testing::Message() << "room for " << stacks << " stacks");
    const testing::RunResult child = testing::run_in_child([&] {
      settle_allocator();
      // glibc keeps up to 40 MiB of the stacks of threads that ended for
      // the next ones it starts: threads that wait until the child ends
      // take them first.
      for (std::size_t i = 0; i <= (std::size_t{40} << 20) / PDF_THREAD_STACK_SIZE; ++i) {
        pthread_t thread;
        if (!start_thread(thread, PDF_THREAD_STACK_SIZE, wait_for_the_end, nullptr)) return 2;
      }
      const rlimit limit{address_space() + stacks * PDF_THREAD_STACK_SIZE + HEAP_ROOM,
                         RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
      PdfTextReader reader;
      if (!start_pdf_text(reader, many.pdf, 4, 4)) return 4;
      if (extracting_threads(reader) != stacks) return 5;
      std::string text;
      for (const std::string& expected : many.expected) {
        if (read_pdf_page(reader, text) != PdfRead::page || text != expected) return 6;
      }
      return read_pdf_page(reader, text) == PdfRead::end ? 0 : 7;
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 0);
  }
}

// The bytes of the heap in use, in every arena.
std::size_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// What a document holds once it has made every page's text stays within
// the estimate, less the work of the one page made at a time.
TEST(PdfThreadBytes, CoversWhatADocumentHoldsAfterItsPages) {
  if (testing::SANITIZED) GTEST_SKIP() << "the sanitizer's allocator keeps its own counts";
  constexpr std::size_t PAGES = 300;
  const ManyPages many = many_pages(PAGES);
  // poppler's global state, made with the first document, is not counted.
  const PdfOpen first = open_pdf(many.pdf);
  ASSERT_EQ(first.status, PdfStatus::readable);
  const std::size_t before = heap_in_use();
  const PdfOpen opened = open_pdf(many.pdf);
  ASSERT_EQ(opened.status, PdfStatus::readable);
  std::string text;
  for (std::size_t page = 0; page < PAGES; ++page) {
    ASSERT_TRUE(page_text(opened.document, page, text));
  }
  text = std::string();
  const std::size_t held = heap_in_use() - before;
  EXPECT_GT(held, PAGES * std::size_t{1024});
  EXPECT_LE(held, pdf_thread_bytes(many.pdf.size(), PAGES) - PDF_PAGE_WORK_BYTES);
}

// What a document holds once it has made the text of the last pages it
// makes before it is opened anew, with every page of the PDF looked up,
// stays within the estimate made from what a document held after looking
// up every page, less the work of the one page made at a time.
TEST(PdfThreadBytesMeasured, CoversWhatADocumentHoldsBeforeItIsOpenedAnew) {
  if (testing::SANITIZED) GTEST_SKIP() << "the sanitizer's allocator keeps its own counts";
  constexpr std::size_t PAGES = PDF_REOPEN_PAGES + 100;
  const ManyPages many = many_pages(PAGES);
  const PdfOpen first = open_pdf(many.pdf);
  ASSERT_EQ(first.status, PdfStatus::readable);
  const PdfPages pages = read_pdf_pages(many.pdf);
  ASSERT_EQ(pages.status, PdfStatus::readable);
  ASSERT_GT(pages.document_bytes, 0u);
  const std::size_t before = heap_in_use();
  const PdfOpen opened = open_pdf(many.pdf);
  ASSERT_EQ(opened.status, PdfStatus::readable);
  std::string text;
  for (std::size_t page = PAGES - PDF_REOPEN_PAGES; page < PAGES; ++page) {
    ASSERT_TRUE(page_text(opened.document, page, text));
  }
  text = std::string();
  const std::size_t held = heap_in_use() - before;
  EXPECT_GE(held, pages.document_bytes / 2);
  EXPECT_LE(held, pdf_thread_bytes_measured(pages.document_bytes) - PDF_PAGE_WORK_BYTES);
}

}  // namespace
}  // namespace locatrix
