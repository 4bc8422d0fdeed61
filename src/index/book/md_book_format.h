// The book index as CommonMark: a level-two heading per letter group and a
// list item per entry, sub-entries in lists nested under their parent's
// item:
//
//   ## M
//
//   - Moses, 3, 9–11, 40. *See also* Aaron
//     - law, 17
//       - tablets, 18–20
//
// - "## LABEL", an empty line, the group's entries, and an empty line
//   before each later group; nothing for the document's name, nothing at
//   the end.
// - an entry per line: two blanks for each level below the first, "- ",
//   its last heading level, ", " and each number item (under ranges
//   "first–last", with an en dash), then ". *See* TARGETS" and
//   ". *See also* TARGETS" when it has such targets, joined by "; ". The
//   searches are not shown.
// - every text is escaped to read as written: a backslash before each of
//   \ ` * _ [ ] < > ( ) # + - . ! | ~ &; a control character
//   (book_characters.h) as a blank; and the blanks that start a heading
//   or a label as "&#32;", which would otherwise indent it.
#pragma once

#include <memory>

#include "index/book/book_format.h"

namespace locatrix {

// The md format, with number ranges under `ranges`.
std::unique_ptr<BookFormat> make_md_book_format(bool ranges);

}  // namespace locatrix
