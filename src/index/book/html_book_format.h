// The book index as a complete HTML5 page: the document's name in its
// title and in an <h1>, an <h2> per letter group and a list per group,
// each entry an <li>, sub-entries in a <ul> nested in their parent's <li>:
//
//   <!DOCTYPE html>
//   <html>
//   <head>
//   <meta charset="utf-8">
//   <title>Index of NAME</title>
//   </head>
//   <body>
//   <h1>Index of NAME</h1>
//   <h2>M</h2>
//   <ul>
//   <li>Moses, 3, 9–11, 40. <em>See also</em> Aaron
//   <ul>
//   <li>law, 17</li>
//   </ul>
//   </li>
//   </ul>
//   </body>
//   </html>
//
// - an entry's <li> holds its last heading level, ", " and each number
//   item (under ranges "first–last", with an en dash), then
//   ". <em>See</em> TARGETS" and ". <em>See also</em> TARGETS" when it has
//   such targets, joined by "; "; the searches are not shown. An <li> is
//   closed when the next entry is not below it; each tag that opens or
//   closes a list starts a line.
// - every text is escaped: & < > " as &amp; &lt; &gt; &quot;, a control
//   character (book_characters.h) as a blank. Lines end in a line feed.
#pragma once

#include <memory>

#include "index/book/book_format.h"

namespace locatrix {

// The html format, with number ranges under `ranges`.
std::unique_ptr<BookFormat> make_html_book_format(bool ranges);

}  // namespace locatrix
