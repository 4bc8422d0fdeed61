// A PDF document made the text of its pages: told apart by its first
// bytes, opened with its labels, its text extracted into a temporary file
// that the run reads in its place, and the extracting threads fitted to
// the room the process limits leave.
#include "index/pdf/pdf_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf_maker.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::LabelStyle;
using testing::make_pdf;
using testing::PdfLayout;
using testing::ScratchDir;
using testing::text_page;
using testing::write_file;

constexpr std::size_t MIB = std::size_t{1} << 20;

// The PDF reader linked in, as the program's module gives it.
const PdfFunctions READER{
    &read_pdf_pages,
    static_cast<PdfTextEnd (*)(std::string_view, std::size_t, std::size_t, PdfPageConsumer, void*)>(
        &extract_pdf_text),
    &pdf_thread_bytes,
};

TEST(PdfThreadsFitting, AsManyAsTheRoomHoldsAtLeastOne) {
  struct Case {
    std::size_t threads;
    std::size_t thread_bytes;
    std::size_t fitted;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, 10 * MIB, 10 * MIB, 1},      // 0 counts as 1
      {8, 10 * MIB, 80 * MIB, 8},      // all fit
      {8, 10 * MIB, 79 * MIB, 7},      // one short
      {8, 10 * MIB, 25 * MIB, 2},      // the room of two and a half
      {8, 10 * MIB, 9 * MIB, 1},       // not even one: the reading thread's
      {8, 10 * MIB, 0, 1},             // a limit already reached
      {4, 0, 0, 4},                    // nothing to fit
      {15, SIZE_MAX, SIZE_MAX / 2, 1}  // a product that would overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.fitted) + " fitted");
    EXPECT_EQ(pdf_threads_fitting(c.threads, c.thread_bytes, c.fitted), c.expected);
  }
}

TEST(PdfThreadsAllowed, AsManyAsTheAllowanceHoldsBesidesTheFile) {
  constexpr std::size_t ALL = PDF_DOCUMENTS_BYTES;
  struct Case {
    std::size_t threads;
    std::size_t thread_bytes;
    std::size_t file_bytes;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, MIB, 0, 1},                     // 0 counts as 1
      {15, 8 * MIB, 0, 15},               // all fit: 16 would
      {15, 10 * MIB, 0, 12},              // twelve fit
      {15, 10 * MIB, 8 * MIB, 12},        // and the file of the rest
      {15, 10 * MIB, 8 * MIB + 1, 11},    // one byte too many for twelve
      {15, 8 * MIB, ALL - 80 * MIB, 10},  // the room of ten besides the file
      {15, ALL + 1, 0, 1},                // not even one: the reading thread's
      {15, MIB, ALL, 1},                  // a file that takes it all
      {15, MIB, ALL + 1, 1},              // and more
      {4, 0, 0, 4},                       // nothing to fit
      {256, 1, 0, 256},                   // the most threads a run has
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads of " + std::to_string(c.thread_bytes) +
                 ", a file of " + std::to_string(c.file_bytes));
    EXPECT_EQ(pdf_threads_allowed(c.threads, c.thread_bytes, c.file_bytes), c.expected);
  }
}

// `bytes` in a scratch file, opened as the program opens its document.
struct OpenedFile : ScratchDir {
  TextInput input;
  explicit OpenedFile(const std::string& bytes) {
    write_file(file("doc"), bytes);
    input = open_text(file("doc").c_str());
  }
};

TEST(IsPdfInput, TheFirstFiveBytes) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  const Case cases[] = {
      {"", false},          {"%PDF", false},      {"%PDF-", true},
      {"%PDF-1.7\n", true}, {" %PDF-1.7", false}, {"%pdf-1.7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    OpenedFile opened(c.bytes);
    EXPECT_EQ(is_pdf_input(opened.input), c.expected);
  }
}

// The whole text that `input` reads, line by line, each ended by a line feed.
std::string text_read(TextInput& input) {
  std::string text;
  std::string line;
  for (read_line(input, line); input.state != TextState::failed; read_line(input, line)) {
    text += line + "\n";
  }
  return text;
}

TEST(ExtractPdfInput, TheTextOfThePagesReadInThePdfsPlace) {
  PdfLayout labelled;
  labelled.pages = {text_page({"i"}), text_page({"one", "two"}), text_page({})};
  labelled.labels = {{0, LabelStyle::lower_roman, "", 0}, {1, LabelStyle::decimal, "A-", 0}};
  PdfLayout plain = labelled;
  plain.labels.clear();
  struct Case {
    const char* name;
    PdfLayout layout;
    std::size_t threads;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"labelled, one thread", labelled, 1, {"i", "A-1", "A-2"}},
      {"labelled, no thread asked for", labelled, 0, {"i", "A-1", "A-2"}},
      {"no labels, more threads than pages", plain, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFile opened(make_pdf(c.layout));
    const TextInput& original = opened.input;
    const dev_t device = original.device;
    const ino_t inode = original.inode;
    PdfInput pdf;
    ASSERT_EQ(open_pdf_input(opened.input, pdf, &READER), PdfStatus::readable);
    EXPECT_EQ(pdf.pages, 3u);
    EXPECT_EQ(pdf.labels, c.labels);
    ASSERT_EQ(extract_pdf_input(opened.input, pdf, c.threads), PdfExtract::done);
    EXPECT_TRUE(pdf.mapped.bytes().empty());
    EXPECT_EQ(opened.input.device, device);
    EXPECT_EQ(opened.input.inode, inode);
    EXPECT_TRUE(opened.input.regular);
    EXPECT_TRUE(names_file_of(opened.file("doc").c_str(), opened.input));
    EXPECT_FALSE(changed_since_open(opened.input));
    const std::string expected = "i\n\n\fone\ntwo\n\n\f\f";
    EXPECT_EQ(opened.input.size, expected.size());
    EXPECT_EQ(text_read(opened.input), "i\n\n\fone\ntwo\n\n\f\f\n");
  }
}

TEST(ExtractPdfInput, ChangedPdfIsTold) {
  OpenedFile opened(make_pdf({{"one"}, {"two"}}));
  PdfInput pdf;
  ASSERT_EQ(open_pdf_input(opened.input, pdf, &READER), PdfStatus::readable);
  // Written anew under its name: another file, the open one unchanged.
  write_file(opened.file("new"), "other");
  ASSERT_EQ(::rename(opened.file("new").c_str(), opened.file("doc").c_str()), 0);
  const TextInput& before = opened.input;
  const int fd = before.fd.get();
  EXPECT_EQ(extract_pdf_input(opened.input, pdf, 2), PdfExtract::document_changed);
  EXPECT_EQ(opened.input.fd.get(), fd);
}

TEST(OpenPdfInput, DamagedOrEmptyIsNotReadableAndNoReaderFails) {
  const std::string whole = make_pdf({{"one"}});
  struct Case {
    const char* name;
    std::string bytes;
    PdfStatus expected;
  };
  const Case cases[] = {
      {"empty", "", PdfStatus::not_readable},
      {"cut in the middle", whole.substr(0, whole.size() / 2), PdfStatus::not_readable},
      {"whole", whole, PdfStatus::readable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedFile opened(c.bytes);
    PdfInput pdf;
    EXPECT_EQ(open_pdf_input(opened.input, pdf, &READER), c.expected);
    PdfInput unloaded;
    EXPECT_EQ(open_pdf_input(opened.input, unloaded, nullptr), PdfStatus::failed);
  }
}

}  // namespace
}  // namespace locatrix
