// The book index as plain text (the text format under "/b"): UTF-8, every
// line ended by a line feed, one line per entry:
//
//   Moses, 3, 9–11, 40. See also Aaron
//     law, 17
//       tablets, 18–20
//   Bible. See Scripture
//
// - the entry's last heading level, indented two blanks for each level
//   below the first; a parent that has no numbers and no cross-references
//   is its heading alone;
// - each number item after ", ": a number, or under ranges a range
//   "first–last" joined by an en dash (U+2013);
// - ". See " and the "see" targets, joined by "; ", when there are any;
//   then ". See also " and the "see also" targets, joined the same way;
// - one empty line between letter groups; no line for the group's label,
//   nothing for the document's name, nothing at the end. The searches are
//   not shown.
// A control character (book_characters.h) is written as a blank, so that an
// entry stays one line; an index without entries is an empty file.
#pragma once

#include <memory>

#include "index/book/book_format.h"

namespace locatrix {

// The text format, with number ranges under `ranges`.
std::unique_ptr<BookFormat> make_text_book_format(bool ranges);

}  // namespace locatrix
