#include "index/book/book_format.h"

#include "index/book/csv_book_format.h"
#include "index/book/html_book_format.h"
#include "index/book/json_book_format.h"
#include "index/book/md_book_format.h"
#include "index/book/tex_book_format.h"
#include "index/book/text_book_format.h"

namespace locatrix {
namespace {

struct NamedKind {
  std::string_view name;
  BookFormatKind kind;
};

constexpr NamedKind FORMAT_NAMES[] = {
    {"text", BookFormatKind::text}, {"tex", BookFormatKind::tex}, {"md", BookFormatKind::md},
    {"html", BookFormatKind::html}, {"csv", BookFormatKind::csv}, {"json", BookFormatKind::json},
};

constexpr NamedKind EXTENSIONS[] = {
    {"ind", BookFormatKind::tex},   {"tex", BookFormatKind::tex},  {"md", BookFormatKind::md},
    {"html", BookFormatKind::html}, {"htm", BookFormatKind::html}, {"csv", BookFormatKind::csv},
    {"json", BookFormatKind::json},
};

char lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<BookFormat> make_book_format(BookFormatKind kind, BookFormatOptions options) {
  switch (kind) {
    case BookFormatKind::none:
      return nullptr;
    case BookFormatKind::text:
      return options.book ? make_text_book_format(options.ranges) : nullptr;
    case BookFormatKind::tex:
      return options.book ? make_tex_book_format(options.ranges) : nullptr;
    case BookFormatKind::md:
      return options.book ? make_md_book_format(options.ranges) : nullptr;
    case BookFormatKind::html:
      return options.book ? make_html_book_format(options.ranges) : nullptr;
    case BookFormatKind::csv:
      return make_csv_book_format(options.ranges);
    case BookFormatKind::json:
      return make_json_book_format(options.book);
  }
  return nullptr;
}

BookFormatKind book_format_named(std::string_view name) {
  for (const NamedKind& format : FORMAT_NAMES) {
    if (format.name == name) return format.kind;
  }
  return BookFormatKind::none;
}

BookFormatKind book_format_for_file(std::string_view index_name) {
  const std::size_t slash = index_name.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? index_name : index_name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return BookFormatKind::text;
  const std::string_view extension = file.substr(dot + 1);
  for (const NamedKind& format : EXTENSIONS) {
    if (equal_ignoring_case(format.name, extension)) return format.kind;
  }
  return BookFormatKind::text;
}

}  // namespace locatrix
