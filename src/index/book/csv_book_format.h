// The book index as CSV (RFC 4180): UTF-8 without a byte order mark,
// every record ended by CR LF, the header record
//
//   heading,subheading,subsubheading,numbers,see,see_also
//
// then a record per entry, at every level, a parent of sub-entries too:
//
//   Moses,,,"3, 9-11, 40",,Aaron
//   Moses,law,,17,,
//
// - the heading's levels, the missing ones empty;
// - the number items joined by ", ", under ranges "first-last" with a
//   hyphen-minus;
// - the "see" targets and the "see also" targets, each joined by "; ".
// A field is quoted, its quotes doubled, when it holds a comma, a quote,
// a CR or a line feed; the numbers field of two or more items always
// holds a comma. Control characters are kept as they are. Nothing is
// written for groups, the document's name or the searches; without
// "/b" the records are the same, one per word.
#pragma once

#include <memory>

#include "index/book/book_format.h"

namespace locatrix {

// The csv format, with number ranges under `ranges`.
std::unique_ptr<BookFormat> make_csv_book_format(bool ranges);

}  // namespace locatrix
