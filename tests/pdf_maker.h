// PDF files written byte by byte for the tests: pages of text in the
// standard Type 1 fonts Helvetica and Times-Roman (WinAnsi encoding), each
// piece of text placed with Td and shown with Tj; an optional /PageLabels
// number tree; optional encryption by the standard security handler
// (revision 2, 40-bit RC4). The cross-reference table holds the byte
// offset of every object, so that a reader need not rebuild it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace locatrix::testing {

// A piece of text, in WinAnsi bytes, whose baseline starts `x`, `y`
// points from the page's lower left corner (the page is 612 by 792).
struct PdfText {
  double x = 72;
  double y = 720;
  std::string text;
};

struct PdfPage {
  std::vector<PdfText> texts;
  bool times = false;  // Times-Roman, else Helvetica; 12 points either way
};

// A page holding `lines` at the left margin, from the top, 14 points apart.
PdfPage text_page(const std::vector<std::string>& lines, bool times = false);

// The numbering of a range of page labels: /S absent (the prefix alone),
// /D, /r, /R, /a or /A.
enum class LabelStyle { none, decimal, lower_roman, upper_roman, lower_letters, upper_letters };

// A range of labels from page `first_page` (counted from 0) on.
struct LabelRange {
  std::size_t first_page = 0;
  LabelStyle style = LabelStyle::decimal;
  std::string prefix;  // /P, left out when empty
  int start = 0;       // /St, left out when 0 (the range starts at 1)
};

struct PdfLayout {
  std::vector<PdfPage> pages;
  std::vector<LabelRange> labels;  // /PageLabels when not empty
  bool encrypted = false;
  std::string user_password;  // needed to open an encrypted file, when not empty
  std::string owner_password = "owner";
};

// The bytes of the PDF file `layout` describes.
std::string make_pdf(const PdfLayout& layout);

// A PDF of one Helvetica page for each of `pages`, without labels.
std::string make_pdf(const std::vector<std::vector<std::string>>& pages);

}  // namespace locatrix::testing
