// PDF documents: the magic bytes, whether poppler can read a document,
// and the labels of its pages.
#include "index/pdf/pdf_document.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "pdf_maker.h"
#include "sanitizers.h"
#include "test_files.h"

namespace locatrix {
namespace {

using testing::LabelRange;
using testing::LabelStyle;
using testing::make_pdf;
using testing::PdfLayout;

PdfLayout blank_pages(std::size_t count) {
  PdfLayout layout;
  for (std::size_t i = 0; i < count; ++i) {
    layout.pages.push_back(testing::text_page({"page " + std::to_string(i + 1)}));
  }
  return layout;
}

TEST(StartsAsPdf, TheFirstFiveBytes) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  const Case cases[] = {
      {"", false},
      {"%PDF", false},
      {"%PDF-", true},
      {"%PDF-1.7\n", true},
      {"%pdf-1.4", false},
      {" %PDF-1.4", false},
      {"\xEF\xBB\xBF%PDF-1.4", false},
      {std::string("%PDF-\0", 6), true},
      {make_pdf({{"text"}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 12));
    EXPECT_EQ(starts_as_pdf(c.bytes), c.expected);
  }
}

TEST(ReadPdfPages, LabelsOfEachStyleAndPrefix) {
  struct Case {
    const char* name;
    std::size_t pages;
    std::vector<LabelRange> labels;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no labels", 3, {}, {"", "", ""}},
      {"decimal from 1 is no labels", 3, {{0, LabelStyle::decimal, "", 0}}, {"", "", ""}},
      {"roman, decimal, prefixed decimal",
       8,
       {{0, LabelStyle::lower_roman, "", 0},
        {4, LabelStyle::decimal, "", 0},
        {6, LabelStyle::decimal, "A-", 0}},
       {"i", "ii", "iii", "iv", "1", "2", "A-1", "A-2"}},
      {"decimal from 1 for a part only",
       4,
       {{0, LabelStyle::decimal, "", 0}, {2, LabelStyle::upper_roman, "", 0}},
       {"1", "2", "I", "II"}},
      {"starts",
       4,
       {{0, LabelStyle::upper_roman, "", 14}, {2, LabelStyle::decimal, "", 99}},
       {"XIV", "XV", "99", "100"}},
      {"letters",
       5,
       {{0, LabelStyle::lower_letters, "", 0}, {2, LabelStyle::upper_letters, "", 26}},
       {"a", "b", "Z", "AA", "BB"}},
      {"prefix alone, and nothing at all",
       4,
       {{0, LabelStyle::none, "Cover", 0}, {2, LabelStyle::none, "", 0}},
       {"Cover", "Cover", "", ""}},
      {"a prefix in PDFDocEncoding",
       2,
       {{0, LabelStyle::decimal, "\xA7", 0}},
       {"\xC2\xA7"
        "1",
        "\xC2\xA7"
        "2"}},
      {"a prefix in UTF-16",
       1,
       {{0, LabelStyle::decimal, std::string("\xFE\xFF\x00\xC9\x20\x13", 6), 5}},
       {"\xC3\x89\xE2\x80\x93"
        "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfLayout layout = blank_pages(c.pages);
    layout.labels = c.labels;
    const PdfPages pages = read_pdf_pages(make_pdf(layout));
    ASSERT_EQ(pages.status, PdfStatus::readable);
    EXPECT_EQ(pages.labels, c.expected);
  }
}

// What poppler rebuilds (a file cut after its trailer) is readable; what it
// cannot find pages in, or cannot open without a password, is not.
TEST(ReadPdfPages, DamagedOrLockedIsNotReadable) {
  const std::string whole = make_pdf({{"one", "two"}, {"three"}, {"four"}});
  PdfLayout locked = blank_pages(2);
  locked.encrypted = true;
  locked.user_password = "secret";
  PdfLayout owner_only = blank_pages(2);
  owner_only.encrypted = true;
  std::string no_root = whole;
  no_root.replace(no_root.find("/Root 1 0 R"), 11, "/Root 9 0 R");
  std::string scrambled = whole;
  for (std::size_t i = 40; i < scrambled.size(); i += 7) scrambled[i] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
    PdfStatus expected;
    std::size_t pages;
  };
  const Case cases[] = {
      {"empty", "", PdfStatus::not_readable, 0},
      {"the magic bytes alone", "%PDF-", PdfStatus::not_readable, 0},
      {"garbage", "%PDF-1.4\nthis is no PDF at all\n", PdfStatus::not_readable, 0},
      {"cut in the middle", whole.substr(0, whole.size() / 2), PdfStatus::not_readable, 0},
      {"scrambled", scrambled, PdfStatus::not_readable, 0},
      {"no catalog", no_root, PdfStatus::not_readable, 0},
      {"no pages", make_pdf(std::vector<std::vector<std::string>>{}), PdfStatus::not_readable, 0},
      {"needs a password", make_pdf(locked), PdfStatus::not_readable, 0},
      {"encrypted without a user password", make_pdf(owner_only), PdfStatus::readable, 2},
      {"cut after the trailer", whole.substr(0, whole.find("startxref")), PdfStatus::readable, 3},
      {"no cross-reference table nor trailer", whole.substr(0, whole.find("xref")),
       PdfStatus::not_readable, 0},
      {"whole", whole, PdfStatus::readable, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PdfPages pages = read_pdf_pages(c.bytes);
    EXPECT_EQ(pages.status, c.expected);
    EXPECT_EQ(pages.labels.size(), c.pages);
    const PdfOpen opened = open_pdf(c.bytes);
    EXPECT_EQ(opened.status, c.expected);
    EXPECT_EQ(opened.document != nullptr, c.expected == PdfStatus::readable);
  }
}

// The heap the document of the labels held grows with its pages: a few
// hundred bytes a page or more, and no more than the estimate of what a
// document holds after making their text.
TEST(ReadPdfPages, MeasuresWhatItsDocumentHeld) {
  if (testing::SANITIZED) GTEST_SKIP() << "the sanitizer's allocator keeps its own counts";
  // poppler's global state, made with the first document, is not counted.
  ASSERT_EQ(read_pdf_pages(make_pdf(blank_pages(1))).status, PdfStatus::readable);
  std::size_t fewer = 0;
  for (const std::size_t count : {100u, 400u}) {
    SCOPED_TRACE(count);
    const std::string pdf = make_pdf(blank_pages(count));
    const PdfPages pages = read_pdf_pages(pdf);
    ASSERT_EQ(pages.status, PdfStatus::readable);
    EXPECT_GT(pages.document_bytes, count * std::size_t{512});
    EXPECT_GT(pages.document_bytes, fewer);
    fewer = pages.document_bytes;
  }
  EXPECT_EQ(read_pdf_pages("%PDF-").document_bytes, 0u);
}

// What a child that reads with one allocation failing exits with.
enum Outcome { READ = 0, FAILED = 1, WRONG = 2 };

// Every allocation of the reading fails in turn, each in a child of its
// own: poppler is left in no state to be called again by a failure, so the
// reading ends as failed, and so does the next one, at once (not waiting
// on a lock the failure left held); or poppler got over it, and the
// labels are right.
TEST(ReadPdfPages, FailedAllocationFailsTheReading) {
  PdfLayout layout = blank_pages(3);
  layout.labels = {{0, LabelStyle::lower_roman, "", 0}, {1, LabelStyle::decimal, "p", 0}};
  const std::string pdf = make_pdf(layout);
  const std::vector<std::string> expected = {"i", "p1", "p2"};
  testing::start_counting();
  ASSERT_EQ(read_pdf_pages(pdf).labels, expected);
  testing::stop_counting();
  const std::size_t allocations = testing::counted_allocations();
  ASSERT_GT(allocations, 0u);
  std::size_t failed = 0;
  for (std::size_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    const testing::RunResult child = testing::run_in_child([&] {
      testing::fail_allocation(nth);
      testing::start_counting();
      const PdfPages pages = read_pdf_pages(pdf);
      testing::stop_counting();
      testing::fail_allocation(0);
      if (pages.status != PdfStatus::failed) return pages.labels == expected ? READ : WRONG;
      const bool emptied = pages.labels.empty();
      return emptied && read_pdf_pages(pdf).status == PdfStatus::failed ? FAILED : WRONG;
    });
    ASSERT_EQ(child.signal, 0);
    ASSERT_TRUE(child.exit_status == READ || child.exit_status == FAILED) << child.exit_status;
    if (child.exit_status == FAILED) ++failed;
  }
  EXPECT_GT(failed, allocations / 2);
}

}  // namespace
}  // namespace locatrix
