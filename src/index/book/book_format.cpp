/*
 * Turns a format kind and the switches into a new format, so that a caller needs the BookFormat
 * interface alone and none of the peers' headers.
 */
#include "index/book/book_format.h"

#include "index/book/csv_book_format.h"
#include "index/book/html_book_format.h"
#include "index/book/json_book_format.h"
#include "index/book/md_book_format.h"
#include "index/book/tex_book_format.h"
#include "index/book/text_book_format.h"

namespace locatrix {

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
      // Made with or without `book`; the maker is told only about ranges.
      return make_csv_book_format(options.ranges);
    case BookFormatKind::json:
      // The reverse of csv: told about `book`, not about ranges.
      return make_json_book_format(options.book);
  }
  // Reached only by a value that no case names.
  return nullptr;
}

}  // namespace locatrix
