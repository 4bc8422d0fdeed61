// The book index as one JSON object (RFC 8259), in UTF-8:
//
//   {"document":"bible.txt","entries":[
//   {"group":"M","heading":["Moses"],"numbers":["3","9","10","11"],...},
//   {"group":"M","heading":["Moses","law"],"numbers":["17"],"see":[],
//   "see_also":[],"searches":["law"]}
//   ]}
//
// (the second entry is one line in the file)
//
// - "document": the document's name as typed; "entries": an object per
//   entry, at every level, a parent of sub-entries too, each on a line of
//   its own;
// - "group": with "/b" only, the label of the group begun last ("" before
//   any);
// - "heading": its levels (book_format.h: at most three); "numbers":
//   every number as a string, in the order given, never as a range
//   (ranges do not change this format); "see", "see_also", "searches":
//   as given.
// Strings are escaped as JSON requires: \" and \\, \b \f \n \r \t, any
// other character below U+0020 as \u00XX; everything else is written as
// its UTF-8. The file ends with "]}" and a line feed. Without "/b" each
// word is an entry of one level, "numbers" empty for a word not found.
#pragma once

#include <memory>

#include "index/book/book_format.h"

namespace locatrix {

// The json format; with `book`, each entry has its group.
std::unique_ptr<BookFormat> make_json_book_format(bool book);

}  // namespace locatrix
