/*
 * Builds a PDF in memory as a list of object bodies, then frames them in order and writes a
 * cross-reference table from the offsets noted on the way. An object's number is its place in that
 * list, so the order of appending must agree with the references written into the bodies. Keys are
 * derived before the first body is made, because strings and streams are encrypted while their
 * bodies are composed.
 */
#include "pdf_maker.h"

#include <cstdio>

#include "pdf_security.h"

namespace locatrix::testing {
namespace {

// The first /ID string of every test file.
const std::string FILE_ID = "locatrix-test-id";
// Used both to derive the key and as the written /P; a reader derives the key from /P, so the two
// must be equal.
constexpr int PERMISSIONS = -4;

// Objects 1 to 4 are the catalog, the page tree and the two fonts; page i
// is object FIRST_PAGE_OBJECT + 2i and its contents the one after it.
constexpr int FIRST_PAGE_OBJECT = 5;

// The cast keeps bytes from 0x80 up from indexing the table with a negative number where char is
// signed: 0xA7 gives 10 and 7, "A7".
std::string hex(const std::string& bytes) {
  static const char DIGITS[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += DIGITS[value >> 4];
    out += DIGITS[value & 15];
  }
  return out + ">";
}

// A literal string: `bytes` in parentheses, with ( ) and \ escaped.
std::string literal(const std::string& bytes) {
  std::string out = "(";
  for (const char byte : bytes) {
    if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
    out += byte;
  }
  return out + ")";
}

// Fixed notation, since PDF numbers have no exponent form: 72 becomes "72.00".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The objects of a file, numbered from 1, each one's text without its
// "N 0 obj" frame; strings and streams encrypted when a key is given.
struct Objects {
  std::vector<std::string> bodies;
  std::string file_key;  // empty: no encryption

  // `object` must be the number of the object the string is written into, as the RC4 key differs
  // by object. Encrypted bytes can take any value, hence hex.
  std::string string_in(int object, const std::string& bytes) const {
    return file_key.empty() ? literal(bytes) : hex(rc4(object_key(file_key, object), bytes));
  }
  std::string stream_in(int object, const std::string& bytes) const {
    const std::string data = file_key.empty() ? bytes : rc4(object_key(file_key, object), bytes);
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  }
};

std::string style_name(LabelStyle style) {
  switch (style) {
    case LabelStyle::none:
      return "";
    case LabelStyle::decimal:
      return " /S /D";
    case LabelStyle::lower_roman:
      return " /S /r";
    case LabelStyle::upper_roman:
      return " /S /R";
    case LabelStyle::lower_letters:
      return " /S /a";
    case LabelStyle::upper_letters:
      return " /S /A";
  }
  return "";
}

// Ranges are written in the order given, and a number tree needs ascending keys, so the caller
// sorts them. A decimal range from page 4 with prefix "A-" gives "4 << /S /D /P (A-) >>".
std::string catalog(const PdfLayout& layout, const Objects& objects) {
  std::string text = "<< /Type /Catalog /Pages 2 0 R";
  if (!layout.labels.empty()) {
    text += " /PageLabels << /Nums [";
    for (const LabelRange& range : layout.labels) {
      text += " " + std::to_string(range.first_page) + " <<" + style_name(range.style);
      if (!range.prefix.empty()) text += " /P " + objects.string_in(1, range.prefix);
      if (range.start != 0) text += " /St " + std::to_string(range.start);
      text += " >>";
    }
    text += " ] >>";
  }
  return text + " >>";
}

std::string page_contents(const PdfPage& page) {
  std::string text;
  for (const PdfText& piece : page.texts) {
    // Each piece has its own BT and ET, which resets the text position, so Td acts as an absolute
    // place. The string stays literal because the whole stream is encrypted later.
    text += std::string("BT /") + (page.times ? "F2" : "F1") + " 12 Tf " + number(piece.x) + " " +
            number(piece.y) + " Td " + literal(piece.text) + " Tj ET\n";
  }
  return text;
}

void add_pages(const PdfLayout& layout, Objects& objects) {
  std::string kids;
  for (std::size_t i = 0; i < layout.pages.size(); ++i) {
    // Holds only if four bodies are already in the list: the third page (i = 2) is object 9, its
    // contents object 10.
    const int page_object = FIRST_PAGE_OBJECT + 2 * static_cast<int>(i);
    kids += " " + std::to_string(page_object) + " 0 R";
    objects.bodies.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
        "/F2 4 0 R >> >> /Contents " +
        std::to_string(page_object + 1) + " 0 R >>");
    objects.bodies.push_back(objects.stream_in(page_object + 1, page_contents(layout.pages[i])));
  }
  objects.bodies[1] =
      "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(layout.pages.size()) + " >>";
}

}  // namespace

PdfPage text_page(const std::vector<std::string>& lines, bool times) {
  PdfPage page;
  page.times = times;
  double y = 720;
  for (const std::string& line : lines) {
    page.texts.push_back({72, y, line});
    // Nothing breaks the page: a 53rd line would start at y = -8, below its edge.
    y -= 14;
  }
  return page;
}

std::string make_pdf(const PdfLayout& layout) {
  Objects objects;
  PdfKeys keys;
  if (layout.encrypted) {
    keys = pdf_keys(layout.user_password, layout.owner_password, PERMISSIONS, FILE_ID);
    objects.file_key = keys.file_key;
  }
  objects.bodies.push_back(catalog(layout, objects));
  objects.bodies.emplace_back();  // the page tree, once the pages are numbered
  for (const char* font : {"Helvetica", "Times-Roman"}) {
    objects.bodies.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + font +
                             " /Encoding /WinAnsiEncoding >>");
  }
  add_pages(layout, objects);
  std::string trailer_extra;
  if (layout.encrypted) {
    // These strings bypass string_in because a reader needs them in the clear to derive the key.
    // Appended last, the dictionary's number is the list's size: 9 for two pages.
    objects.bodies.push_back("<< /Filter /Standard /V 1 /R 2 /O " + hex(keys.owner_entry) + " /U " +
                             hex(keys.user_entry) + " /P " + std::to_string(PERMISSIONS) + " >>");
    trailer_extra = " /Encrypt " + std::to_string(objects.bodies.size()) + " 0 R";
  }
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.bodies.size(); ++i) {
    // Taken before the "N 0 obj" line is appended, as the table must point at its first digit.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects.bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = file.size();
  file += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    // An entry must be exactly 20 bytes, which the space before the line feed completes.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    file += entry;
  }
  file += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R" +
          trailer_extra + " /ID [" + hex(FILE_ID) + " " + hex(FILE_ID) + "] >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

std::string make_pdf(const std::vector<std::vector<std::string>>& pages) {
  PdfLayout layout;
  for (const std::vector<std::string>& lines : pages) layout.pages.push_back(text_page(lines));
  return make_pdf(layout);
}

}  // namespace locatrix::testing
