// The book index as LaTeX, the theindex environment that makeidx's
// documents \input (or \printindex) from a .ind file:
//
//   \begin{theindex}
//
//     \item Moses, 3, 9--11, 40, \seealso{Aaron}{}
//       \subitem law, 17
//         \subsubitem tablets, 18--20
//
//     \indexspace
//
//     \item Bible, \see{Scripture}{}
//
//   \end{theindex}
//
// - "\begin{theindex}" and a line feed first, then for each group but
//   the first "\n  \indexspace\n", and before each group's first entry an
//   empty line; "\n\end{theindex}\n" last. Group labels and the document's
//   name are not written, nor the searches.
// - an entry per line: "  \item ", "    \subitem " or "      \subsubitem "
//   by its depth, its last heading level, ", " and each number item (under
//   ranges "first--last"), then ", \see{TARGETS}{}" and ", \seealso{TARGETS}{}"
//   when it has such targets, joined by "; ".
// - every text is escaped to print as written: \ { } # $ % & _ ~ ^ < > |
//   as \textbackslash{}, \{, \}, \#, \$, \%, \&, \_, \textasciitilde{},
//   \textasciicircum{}, \textless{}, \textgreater{}, \textbar{}; "\/"
//   between two characters that would join as a ligature of the fonts
//   ("--", "``", "''", "!`", "?`", ",,"), so that "--help" stays two
//   hyphens, and after a hyphen or a comma that ends a text, which the
//   ", " or "--" after it would join; a control character
//   (book_characters.h) as a blank, and U+FFFD (an invalid byte among
//   them) as "?".
// Such a file compiles under pdflatex and lualatex in a document that uses
// makeidx; characters beyond what its fonts take need its preamble's
// setup under pdflatex, as any text does (Latin letters such as "É" need
// none).
#pragma once

#include <memory>

#include "index/book/book_format.h"

namespace locatrix {

// The tex format, with number ranges under `ranges`.
std::unique_ptr<BookFormat> make_tex_book_format(bool ranges);

}  // namespace locatrix
